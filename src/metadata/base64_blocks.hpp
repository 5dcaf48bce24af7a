// The bulk of long base64 texts, 32 symbols at a time, where the processor
// has the instructions for it (AVX2 on x86-64, looked for at run time). Both
// functions do whole blocks only and report how far they got; the caller
// does the rest, and with it every check of padding and of the last symbol.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kiv::base64_blocks {

// A block is 24 bytes or 32 symbols. Encoding a block reads 4 bytes past it
// and decoding one writes 8 bytes past it, so those must be there.
inline constexpr size_t BLOCK_BYTES = 24;
inline constexpr size_t BLOCK_SYMBOLS = 32;
inline constexpr size_t ENCODE_READ = BLOCK_BYTES + 4;
inline constexpr size_t DECODE_WRITE = BLOCK_BYTES + 8;

size_t encode_blocks(const uint8_t* in, size_t size, char* out);
size_t decode_blocks(const char* text, size_t symbols, uint8_t* out, size_t out_room);

// Encodes whole blocks of in[0, size) while at least ENCODE_READ bytes are
// left to read, to `out`. Returns the bytes consumed (a multiple of 24,
// possibly 0); out receives 4/3 of that many symbols.
inline size_t encode(const uint8_t* in, size_t size, char* out) {
    return size >= ENCODE_READ ? encode_blocks(in, size, out) : 0;
}

// Decodes whole blocks of text[0, symbols) to `out` while it has room for
// DECODE_WRITE bytes (out_room). Stops before the first block holding
// anything but the 64 symbols of the alphabet ('=' included). Returns the
// symbols consumed (a multiple of 32, possibly 0); out receives 3/4 of that
// many bytes.
inline size_t decode(const char* text, size_t symbols, uint8_t* out, size_t out_room) {
    return symbols >= BLOCK_SYMBOLS && out_room >= DECODE_WRITE ? decode_blocks(text, symbols, out, out_room) : 0;
}

}  // namespace kiv::base64_blocks
