// Builds one JSON object on one line, for inspect --json (JSON Lines).
// Members are written in the order they are added.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kiv::cli {

class JsonLine {
public:
    // Text of any bytes: ill-formed UTF-8 (a file name can hold any bytes)
    // becomes U+FFFD, so the line is always valid JSON.
    JsonLine& text(std::string_view name, const std::optional<std::string>& value);
    JsonLine& number(std::string_view name, std::optional<uint64_t> value);
    JsonLine& boolean(std::string_view name, bool value);
    // A value that is already JSON text (or null).
    JsonLine& raw(std::string_view name, const std::optional<std::string>& json);

    // The object and a line feed.
    std::string finish() const { return out_ + "}\n"; }

private:
    void key(std::string_view name);
    std::string out_ = "{";
};

}  // namespace kiv::cli
