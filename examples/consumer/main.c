/* Uses the installed library: one container written and read back. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <kiv_binary_format.h>

/* Round-trips a three-byte payload through memory and turns the outcome into the exit status, so
   an install that links but cannot read its own container fails too. */
int main(void) {
    const uint8_t iv[4] = {1, 2, 3, 4};
    const uint8_t data[3] = {7, 8, 9};
    /* The tag is empty, but the call wants a pointer even for zero bytes, so iv is passed with
       length 0. */
    KivBinaryFormat* handle = kiv_format_new(KIV_ALGORITHM_HQC_128, iv, sizeof iv, iv, 0, data, sizeof data);
    ByteBuffer bytes = kiv_format_to_bytes(handle);
    KivBinaryFormat* back = kiv_format_from_bytes(bytes.data, bytes.len);
    char* version = kiv_get_version();
    int ok = back != NULL && kiv_format_get_algorithm_id(back) == KIV_ALGORITHM_HQC_128;

    printf("kiv_binary_format %s: %zu-byte container %s\n", version, bytes.len, ok ? "read back" : "REJECTED");
    kiv_free_string(version);
    kiv_format_free(back);
    kiv_free_buffer(bytes);
    kiv_format_free(handle);
    return ok ? EXIT_SUCCESS : EXIT_FAILURE;
}
