// The bulk of long base64 texts, 32 symbols at a time, where the processor
// has the instructions for it (AVX2 on x86-64, looked for at run time). Both
// functions do whole blocks only and report how far they got; the caller
// does the rest, and with it every check of padding and of the last symbol.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kiv::base64_blocks {

// Encodes whole 24-byte blocks of in[0, size) while at least 28 bytes are
// left to read, 32 symbols each, to `out`. Returns the bytes consumed (a
// multiple of 24, possibly 0); out receives 4/3 of that many symbols.
size_t encode(const uint8_t* in, size_t size, char* out);

// Decodes whole 32-symbol blocks of text[0, symbols) to `out`, which must
// have room for 8 bytes beyond the 24 of each block decoded. Stops before the
// first block holding anything but the 64 symbols of the alphabet ('='
// included). Returns the symbols consumed (a multiple of 32, possibly 0); out
// receives 3/4 of that many bytes.
size_t decode(const char* text, size_t symbols, uint8_t* out, size_t out_room);

}  // namespace kiv::base64_blocks
