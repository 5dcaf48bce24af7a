// Streams one container file through the core's StreamReader in fixed-size
// chunks: the loop that inspect, verify and unpack share. Reading stops at
// the first fault; otherwise it goes on to the end of the file, so a file
// that grew or shrank since it was opened is noticed.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "error/crypto_error.hpp"
#include "format/stream_reader.hpp"
#include "input_file.hpp"

namespace kiv::cli {

struct Scan {
    enum class End {
        Verified,     // container is the result
        Faulty,       // fault is the container's first fault
        ReadFailed,   // io_error says why
        OutputFailed, // the payload sink said no (and has reported why)
    };
    End end;
    std::optional<StreamedContainer> container;
    std::optional<CryptoError> fault;
    // True when the fault was found by the final checks, the checksum included.
    bool fault_at_end = false;
    std::string io_error;
};

// The message for a file whose size changed while it was read.
inline constexpr const char* SIZE_CHANGED = SIZE_CHANGED_TEXT;

// Feeds `file` to `reader` (sized by the file's size, or unsized for
// standard input). `on_payload`, when
// given, receives each piece of payload as it passes (unverified until the
// scan ends Verified) and returns false to stop with OutputFailed.
Scan scan_container(InputFile& file, StreamReader& reader, ChunkBuffer& buffer, const std::string& label,
                    const std::function<bool(std::span<const uint8_t>)>& on_payload = {});

}  // namespace kiv::cli
