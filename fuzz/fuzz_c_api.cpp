// A byte stream decoded into a sequence of calls of the C face, checked
// against a model: for every live handle the harness keeps the core record
// that the same call must have produced (built or read by the core itself),
// and every answer of the C face must agree with it, including the sentinel
// answers for NULL handles, NULL pointers, unknown ids and failed calls.
//
// Stream layout (tools/make_fuzz_seeds.py writes seeds in it). Each call
// starts with one op byte: op = byte % 8, or 8 when bit 0x20 is set;
// slot = (byte >> 3) % 4. Lengths and contents are taken from the stream; a
// length running past the end of the stream is cut short.
//   0 new            id, null-bits, then iv, tag, data as fields
//   1 new_with_kem   id, null-bits, then iv, tag, public key, ciphertext, data
//   2 from_bytes     null-bits (bit 0 NULL bytes, bit 1 the *_with_error form,
//                    bit 2 its error pointer NULL), then one field (the bytes)
//   3 reparse        target byte, u16 offset, xor byte: serialises the slot,
//                    flips bits at offset % length, reads into slot target % 4
//   4 to_bytes       on the slot
//   5 getters        on the slot, the authentication structures included
//   6 free           the slot (after taking a buffer and a string from it)
//   7 constants      version texts, frees of NULL and empty values
//   8 new_with_metadata  id, flag byte, null-bits (bit 0 metadata, bit 1 data,
//                    bit 2 the error pointer), then metadata text and data;
//                    the same text also goes through the strict check
// id: one byte; below 0x80 it picks the (byte % 47)-th registered id,
// otherwise two more bytes give a raw id. null-bits: bit i makes the i-th
// pointer NULL. field: one length byte (0xFF: two more bytes, u16) and then
// that many content bytes.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "algorithm/algorithm.hpp"
#include "bytes/little_endian.hpp"
#include "format/binary_format.hpp"
#include "fuzz_check.hpp"
#include "fuzz_inputs.hpp"
#include "kiv_binary_format.h"

namespace {

class Stream {
public:
    Stream(const uint8_t* data, size_t size) : rest_(data, size) {}
    bool empty() const { return rest_.empty(); }
    uint8_t byte() {
        if (rest_.empty()) return 0;
        uint8_t b = rest_.front();
        rest_ = rest_.subspan(1);
        return b;
    }
    uint16_t u16() {
        const uint8_t raw[2] = {byte(), byte()};  // braces fix the order: low byte first
        return kiv::load_le<uint16_t>(raw);
    }
    std::vector<uint8_t> bytes(size_t n) {
        n = std::min(n, rest_.size());
        std::vector<uint8_t> out(rest_.begin(), rest_.begin() + static_cast<ptrdiff_t>(n));
        rest_ = rest_.subspan(n);
        return out;
    }
    std::vector<uint8_t> field() {
        size_t n = byte();
        if (n == 0xFF) n = u16();
        return bytes(n);
    }

private:
    std::span<const uint8_t> rest_;
};

uint16_t read_id(Stream& in) {
    uint8_t selector = in.byte();
    if (selector < 0x80) return fuzz::registered_ids()[selector % fuzz::registered_ids().size()];
    return in.u16();
}

// A caller's input: its own heap copy (released right after the call, so a
// library that kept the pointer is caught), or NULL. A non-NULL input of
// length 0 still gets a real address.
struct Input {
    std::vector<uint8_t> bytes;
    bool null = false;
    const uint8_t* ptr() const {
        static const uint8_t nothing = 0;
        if (null) return nullptr;
        return bytes.empty() ? &nothing : bytes.data();
    }
};

std::vector<Input> read_inputs(Stream& in, size_t count) {
    uint8_t null_bits = in.byte();
    std::vector<Input> inputs(count);
    for (size_t i = 0; i < count; ++i) {
        inputs[i].null = (null_bits >> i) & 1;
        inputs[i].bytes = in.field();
    }
    return inputs;
}

struct Slot {
    KivBinaryFormat* handle = nullptr;
    std::optional<kiv::KivBinaryFormat> model;  // what the handle must hold
};

bool is_empty(const ByteBuffer& b) { return b.data == nullptr && b.len == 0 && b.capacity == 0; }
bool is_zero_length(const ByteBuffer& b) {
    return b.data == reinterpret_cast<uint8_t*>(1) && b.len == 0 && b.capacity == 0;
}
bool holds(const ByteBuffer& b, std::span<const uint8_t> bytes) {
    if (bytes.empty()) return is_zero_length(b);
    return b.data != nullptr && b.len == bytes.size() && b.capacity >= b.len &&
           std::memcmp(b.data, bytes.data(), b.len) == 0;
}

// The authentication structures of `handle`, which must hold `model` (or be
// NULL when model is), each with and without an external_aad.
void check_structures(const KivBinaryFormat* handle, const kiv::KivBinaryFormat* model) {
    static const uint8_t aad[] = {'o', 0, 0x1B, 0xFF};
    FUZZ_REQUIRE(kiv_format_is_canonical(handle) == (model ? (model->canonical() ? 1 : 0) : -1));
    for (const std::span<const uint8_t> external_aad : {std::span<const uint8_t>(), std::span<const uint8_t>(aad)}) {
        for (const bool signature : {false, true}) {
            char* text = reinterpret_cast<char*>(&text);  // must be overwritten
            const ByteBuffer got = (signature ? kiv_format_get_sig_structure : kiv_format_get_enc_structure)(
                handle, external_aad.empty() ? nullptr : external_aad.data(), external_aad.size(), &text);
            if (!model) {
                FUZZ_REQUIRE(is_empty(got) && text == nullptr);
                continue;
            }
            const auto expected = signature ? model->sig_structure(external_aad) : model->enc_structure(external_aad);
            if (expected) {
                FUZZ_REQUIRE(got.capacity > 0 && holds(got, *expected) && text == nullptr);
            } else {
                FUZZ_REQUIRE(is_empty(got) && text != nullptr && std::string_view(text) == expected.error().message());
            }
            kiv_free_buffer(got);
            kiv_free_string(text);
        }
    }
}

void check_to_bytes(const Slot& slot) {
    ByteBuffer out = kiv_format_to_bytes(slot.handle);
    if (!slot.handle) {
        FUZZ_REQUIRE(is_empty(out));
        return;
    }
    auto expected = slot.model->to_bytes();
    if (!expected) {
        FUZZ_REQUIRE(is_empty(out));
        FUZZ_REQUIRE(kiv_format_get_total_size(slot.handle) == 0);
        return;
    }
    FUZZ_REQUIRE(out.capacity > 0 && holds(out, *expected));
    FUZZ_REQUIRE(kiv_format_get_total_size(slot.handle) == out.len);

    KivBinaryFormat* back = kiv_format_from_bytes(out.data, out.len);
    kiv_free_buffer(out);
    FUZZ_REQUIRE(back != nullptr);
    FUZZ_REQUIRE(kiv_format_get_algorithm_id(back) == kiv::id(slot.model->algorithm()));
    ByteBuffer data = kiv_format_get_data(back);
    FUZZ_REQUIRE(holds(data, slot.model->data()));
    kiv_free_buffer(data);
    // What a container is written as reads back canonical, with the
    // structures of the record it was written from.
    check_structures(back, &*slot.model);
    kiv_format_free(back);
}

void check_getters(const Slot& slot) {
    const uint16_t id = kiv_format_get_algorithm_id(slot.handle);
    char* name = kiv_format_get_algorithm_name(slot.handle);
    ByteBuffer data = kiv_format_get_data(slot.handle);
    const int valid = kiv_format_validate(slot.handle);
    const size_t total = kiv_format_get_total_size(slot.handle);
    const uint8_t flags = kiv_format_get_flags(slot.handle);
    char* metadata = kiv_format_get_metadata_json(slot.handle);
    if (!slot.handle) {
        FUZZ_REQUIRE(id == 0 && name == nullptr && is_empty(data) && valid == -1 && total == 0);
        FUZZ_REQUIRE(flags == 0 && metadata == nullptr);
        check_structures(nullptr, nullptr);
        return;
    }
    const kiv::KivBinaryFormat& model = *slot.model;
    FUZZ_REQUIRE(id == kiv::id(model.algorithm()));
    FUZZ_REQUIRE(name != nullptr && std::string_view(name) == kiv::name(model.algorithm()));
    FUZZ_REQUIRE(holds(data, model.data()));
    FUZZ_REQUIRE(data.capacity == data.len);  // a copy of exactly the payload's length
    FUZZ_REQUIRE(valid == (model.validate().ok() ? 0 : -1));
    FUZZ_REQUIRE(total == model.total_size());
    FUZZ_REQUIRE(flags == model.flags().bits());
    FUZZ_REQUIRE(metadata != nullptr && std::string_view(metadata) == kiv::metadata_to_json(model.metadata()));
    check_structures(slot.handle, &model);
    kiv_free_string(name);
    kiv_free_string(metadata);
    kiv_free_buffer(data);
}

// A constructor's error text, against the model's error (or none).
void check_error_text(char* text, const std::optional<kiv::CryptoError>& expected) {
    if (expected) {
        FUZZ_REQUIRE(text != nullptr && std::string_view(text) == expected->message());
    } else {
        FUZZ_REQUIRE(text == nullptr);
    }
    kiv_free_string(text);
}

// Buffers and strings stay valid after their handle is released.
void check_free(Slot& slot) {
    char* name = kiv_format_get_algorithm_name(slot.handle);
    ByteBuffer data = kiv_format_get_data(slot.handle);
    kiv_format_free(slot.handle);
    if (slot.handle) {
        FUZZ_REQUIRE(std::string_view(name) == kiv::name(slot.model->algorithm()));
        FUZZ_REQUIRE(holds(data, slot.model->data()));
    }
    kiv_free_string(name);
    kiv_free_buffer(data);
    slot = Slot{};
}

void check_constants() {
    char* version = kiv_get_version();
    char* again = kiv_get_version();
    FUZZ_REQUIRE(version != nullptr && again != nullptr && version != again);
    FUZZ_REQUIRE(std::string_view(version) == KIV_EXPECTED_VERSION && std::string_view(again) == KIV_EXPECTED_VERSION);
    kiv_free_string(version);
    kiv_free_string(again);
    FUZZ_REQUIRE(kiv_get_binary_version() == 1);
    kiv_format_free(nullptr);
    kiv_free_string(nullptr);
    kiv_free_buffer(ByteBuffer{nullptr, 0, 0});
    kiv_free_buffer(ByteBuffer{reinterpret_cast<uint8_t*>(1), 0, 0});
}

kiv::KivMetadata enc_metadata(const Input& iv, const Input& tag) {
    kiv::KivMetadata m;
    m.enc_params.iv = iv.bytes;
    m.enc_params.tag = tag.bytes;
    return m;
}

// Puts a new handle (or NULL) into the slot with the record it must hold.
void store(Slot& slot, KivBinaryFormat* handle, std::optional<kiv::KivBinaryFormat> model) {
    FUZZ_REQUIRE((handle != nullptr) == model.has_value());
    check_free(slot);
    slot.handle = handle;
    slot.model = std::move(model);
}

void call_new(Stream& in, Slot& slot) {
    const uint16_t id = read_id(in);
    auto inputs = read_inputs(in, 3);
    const Input &iv = inputs[0], &tag = inputs[1], &data = inputs[2];
    KivBinaryFormat* handle = kiv_format_new(id, iv.ptr(), iv.bytes.size(), tag.ptr(), tag.bytes.size(),
                                             data.ptr(), data.bytes.size());
    std::optional<kiv::KivBinaryFormat> model;
    auto algorithm = kiv::from_id(id);
    if (algorithm && !iv.null && !tag.null && !data.null)
        model = kiv::KivBinaryFormat::create(*algorithm, enc_metadata(iv, tag), data.bytes);
    store(slot, handle, std::move(model));
}

void call_new_with_kem(Stream& in, Slot& slot) {
    const uint16_t id = read_id(in);
    auto inputs = read_inputs(in, 5);
    const Input &iv = inputs[0], &tag = inputs[1], &pk = inputs[2], &ct = inputs[3], &data = inputs[4];
    KivBinaryFormat* handle =
        kiv_format_new_with_kem(id, iv.ptr(), iv.bytes.size(), tag.ptr(), tag.bytes.size(), pk.ptr(),
                                pk.bytes.size(), ct.ptr(), ct.bytes.size(), data.ptr(), data.bytes.size());
    std::optional<kiv::KivBinaryFormat> model;
    auto algorithm = kiv::from_id(id);
    bool any_null = false;
    for (const Input& i : inputs) any_null |= i.null;
    if (algorithm && !any_null) {
        kiv::KivMetadata m = enc_metadata(iv, tag);
        m.kem_params = kiv::KemParameters{pk.bytes, ct.bytes, {}};
        model = kiv::KivBinaryFormat::create(*algorithm, std::move(m), data.bytes);
    }
    store(slot, handle, std::move(model));
}

// Reads `bytes` into the slot with kiv_format_from_bytes, or with its
// *_with_error form when `with_error` (passing NULL for the error pointer
// when `error_null`).
void read_into(Slot& slot, const Input& bytes, bool with_error = false, bool error_null = false) {
    char* text = reinterpret_cast<char*>(&slot);  // must be overwritten whenever it is looked at
    KivBinaryFormat* handle = with_error ? kiv_format_from_bytes_with_error(bytes.ptr(), bytes.bytes.size(),
                                                                            error_null ? nullptr : &text)
                                         : kiv_format_from_bytes(bytes.ptr(), bytes.bytes.size());
    std::optional<kiv::KivBinaryFormat> model;
    std::optional<kiv::CryptoError> error;
    if (!bytes.null) {
        auto parsed = kiv::KivBinaryFormat::from_bytes(bytes.bytes);
        if (parsed) {
            model = std::move(*parsed);
        } else {
            error = parsed.error();
        }
    }
    if (with_error && !error_null) check_error_text(text, error);
    store(slot, handle, std::move(model));
}

void call_from_bytes(Stream& in, Slot& slot) {
    const uint8_t null_bits = in.byte();
    Input bytes;
    bytes.null = null_bits & 1;
    bytes.bytes = in.field();
    read_into(slot, bytes, null_bits & 2, null_bits & 4);
}

void call_new_with_metadata(Stream& in, Slot& slot) {
    const uint16_t id = read_id(in);
    const uint8_t flags = in.byte();
    auto inputs = read_inputs(in, 3);
    const Input &metadata = inputs[0], &data = inputs[1];
    const bool error_null = inputs[2].null;
    char* text = reinterpret_cast<char*>(&slot);  // must be overwritten
    KivBinaryFormat* handle = kiv_format_new_with_metadata(
        id, flags, reinterpret_cast<const char*>(metadata.ptr()), metadata.bytes.size(), data.ptr(),
        data.bytes.size(), error_null ? nullptr : &text);

    std::optional<kiv::KivBinaryFormat> model;
    std::optional<kiv::CryptoError> error;
    if (!metadata.null && !(data.null && !data.bytes.empty())) {
        auto algorithm = kiv::from_id(id);
        auto read = kiv::json_to_metadata(metadata.bytes);
        if (!algorithm) {
            error = kiv::CryptoError::unknown_algorithm_id(id);
        } else if (!read) {
            error = read.error();
        } else {
            model = kiv::KivBinaryFormat::with_flags(*algorithm, kiv::FormatFlags::from_bits(flags),
                                                     std::move(read).value(), data.bytes);
        }
    }
    if (!error_null) check_error_text(text, error);
    store(slot, handle, std::move(model));

    // The strict check of the same text refuses whatever the reader refuses,
    // and a text only with a reason.
    if (!metadata.null) {
        char* strict_text = reinterpret_cast<char*>(&slot);  // must be overwritten
        const int strict = kiv_metadata_check_strict(reinterpret_cast<const char*>(metadata.ptr()),
                                                     metadata.bytes.size(), &strict_text);
        FUZZ_REQUIRE(strict == 0 || strict == -1);
        FUZZ_REQUIRE((strict == 0) == (strict_text == nullptr));
        if (!kiv::json_to_metadata(metadata.bytes)) FUZZ_REQUIRE(strict == -1);
        kiv_free_string(strict_text);
    }
}

void call_reparse(Stream& in, Slot& slot, Slot (&slots)[4]) {
    Slot& target = slots[in.byte() % 4];
    const uint16_t offset = in.u16();
    const uint8_t flip = in.byte();
    ByteBuffer out = kiv_format_to_bytes(slot.handle);
    Input copy;
    if (out.data) copy.bytes.assign(out.data, out.data + out.len);
    kiv_free_buffer(out);
    if (copy.bytes.empty()) return;
    const kiv::KivBinaryFormat source = *slot.model;  // the target may be this slot
    copy.bytes[offset % copy.bytes.size()] ^= flip;
    read_into(target, copy);
    if (flip == 0) {
        FUZZ_REQUIRE(target.handle != nullptr);
        FUZZ_REQUIRE(kiv_format_get_algorithm_id(target.handle) == kiv::id(source.algorithm()));
        FUZZ_REQUIRE(target.model->metadata() == source.metadata());
        FUZZ_REQUIRE(std::ranges::equal(target.model->data(), source.data()));
        check_getters(target);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Stream in(data, size);
    Slot slots[4];
    while (!in.empty()) {
        const uint8_t op = in.byte();
        Slot& slot = slots[(op >> 3) % 4];
        switch (op & 0x20 ? 8 : op % 8) {
            case 0: call_new(in, slot); break;
            case 1: call_new_with_kem(in, slot); break;
            case 2: call_from_bytes(in, slot); break;
            case 3: call_reparse(in, slot, slots); break;
            case 4: check_to_bytes(slot); break;
            case 5: check_getters(slot); break;
            case 6: check_free(slot); break;
            case 7: check_constants(); break;
            case 8: call_new_with_metadata(in, slot); break;
        }
    }
    for (Slot& slot : slots) check_free(slot);
    return 0;
}
