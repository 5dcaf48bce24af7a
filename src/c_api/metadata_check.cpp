// The strict metadata check of writers that take a user's text.
#include "c_api_support.hpp"
#include "metadata/strict_members.hpp"

using namespace kiv::c_api;

extern "C" {

KIV_API int kiv_metadata_check_strict(const char* json, size_t len, char** error) noexcept {
    const ErrorText error_text(error);
    if (json == nullptr && len != 0) return -1;
    return guarded([&] {
        kiv::KivMetadata metadata;
        const auto fault =
            kiv::read_metadata_strictly(input_span(reinterpret_cast<const uint8_t*>(json), len), metadata);
        if (!fault) return 0;
        error_text.report(*fault);
        return -1;
    });
}

}  // extern "C"
