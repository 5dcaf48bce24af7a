// The registry by id and by name, for callers that hold an id without a
// constant (23 of the 47 have none) or a name typed by a user.
#include <cstring>

#include "c_api_support.hpp"

namespace {

// The registry's names are static and NUL-terminated, so their views can be
// handed out as C strings.
template <std::string_view (*text_of)(kiv::Algorithm) noexcept>
const char* registry_text(uint16_t id) noexcept {
    const auto algorithm = kiv::from_id(id);
    return algorithm ? text_of(*algorithm).data() : nullptr;
}

}  // namespace

extern "C" {

KIV_API const char* kiv_algorithm_name(uint16_t id) noexcept { return registry_text<kiv::name>(id); }

KIV_API const char* kiv_algorithm_short_name(uint16_t id) noexcept { return registry_text<kiv::short_name>(id); }

KIV_API int kiv_algorithm_from_name(const char* name, uint16_t* id) noexcept {
    if (name == nullptr || id == nullptr) return -1;
    return kiv::c_api::guarded([&] {
        const auto algorithm = kiv::from_short_name(std::string_view(name, std::strlen(name)));
        if (!algorithm) return -1;
        *id = kiv::id(*algorithm);
        return 0;
    });
}

}  // extern "C"
