/* The registry by name and the strict metadata check, as a C program sees
 * them: compiled as C11 against the public header only. */
#include <stdint.h>
#include <string.h>

#include "check.h"
#include "kiv_binary_format.h"

static void test_names_by_id(void) {
    CHECK(strcmp(kiv_algorithm_name(KIV_ALGORITHM_ML_KEM_768), "ML-KEM-768") == 0);
    CHECK(strcmp(kiv_algorithm_short_name(KIV_ALGORITHM_ML_KEM_768), "ml-kem-768") == 0);
    /* An id without a constant has its names all the same. */
    CHECK(strcmp(kiv_algorithm_name(0x0300), "Max Secure: PQ Lightweight") == 0);
    CHECK(strcmp(kiv_algorithm_short_name(0x0300), "max-secure-lightweight") == 0);
    /* The same static string each time: nothing to release. */
    CHECK(kiv_algorithm_name(0x0050) == kiv_algorithm_name(0x0050));
    CHECK(kiv_algorithm_name(0x0000) == NULL);
    CHECK(kiv_algorithm_short_name(0x0052) == NULL);
    CHECK(kiv_algorithm_name(0xFFFF) == NULL);
}

static void test_id_by_name(void) {
    static const struct {
        const char* text;
        int status;
        uint16_t id;
    } rows[] = {
        {"ml-kem-768", 0, 0x0701},
        {"ML-KEM-768", 0, 0x0701},
        {"ml_kem_768", 0, 0x0701},
        {" MLKEM768 ", 0, 0x0701},
        {"classical", 0, 0x0050},
        {"SLH-DSA-SHA2-128s", 0, 0x0900},
        {"max-secure-lightweight", 0, 0x0300},
        {"", -1, 0},
        {"ml-kem", -1, 0},
        {"ml-kem-769", -1, 0},
        /* Ill-formed UTF-8 counts as punctuation, and names nothing alone. */
        {"class\xFFical", 0, 0x0050},
        {"\xFF", -1, 0},
    };
    size_t i;
    for (i = 0; i < sizeof rows / sizeof rows[0]; ++i) {
        uint16_t id = 0xABCD;
        const int status = kiv_algorithm_from_name(rows[i].text, &id);
        CHECK(status == rows[i].status);
        /* Left alone when nothing is named. */
        CHECK(id == (status == 0 ? rows[i].id : 0xABCD));
        if (status != rows[i].status) fprintf(stderr, "  for \"%s\"\n", rows[i].text);
    }
    {
        uint16_t id = 0;
        CHECK(kiv_algorithm_from_name(NULL, &id) == -1);
        CHECK(kiv_algorithm_from_name("classical", NULL) == -1);
    }
}

#define ENC "\"encryption_params\":{\"iv\":\"AAECAw==\",\"tag\":\"\"}"

static void test_strict_check(void) {
    static const struct {
        const char* json;
        const char* error; /* NULL: accepted */
    } rows[] = {
        {"{" ENC "}", NULL},
        {"{" ENC ",\"kem_params\":{\"public_key\":\"AA==\",\"ciphertext\":\"AQ==\"},\"custom\":{\"note\":\"aGk=\"}}", NULL},
        {"{" ENC ",\"kem_param\":{\"ciphertext\":\"AA==\"}}", "unknown member 'kem_param'"},
        {"{\"encryption_params\":{\"iv\":\"AA==\",\"iv\":\"AQ==\"}}", "member 'encryption_params.iv' given twice"},
        {"{" ENC ",\"kem_params\":null}", "member 'kem_params' is not an object"},
        {"{}", "Metadata validation error: Missing encryption_params"},
        {"", "Metadata validation error: Invalid metadata JSON: eof while parsing a value at line 1 column 1"},
    };
    size_t i;
    for (i = 0; i < sizeof rows / sizeof rows[0]; ++i) {
        char* error = (char*)1;
        const int status = kiv_metadata_check_strict(rows[i].json, strlen(rows[i].json), &error);
        if (rows[i].error == NULL) {
            CHECK(status == 0);
            CHECK(error == NULL);
        } else {
            CHECK(status == -1);
            CHECK(error != NULL && strcmp(error, rows[i].error) == 0);
            if (error != NULL && strcmp(error, rows[i].error) != 0) fprintf(stderr, "  got \"%s\"\n", error);
        }
        /* The same verdict without asking for the text. */
        CHECK(kiv_metadata_check_strict(rows[i].json, strlen(rows[i].json), NULL) == status);
        if (error != (char*)1) kiv_free_string(error);
    }
    {
        /* Only the given bytes are read: the text need not end in NUL. */
        static const char text[] = "{" ENC "}xyz";
        CHECK(kiv_metadata_check_strict(text, sizeof text - 4, NULL) == 0);
    }
    {
        char* error = (char*)1;
        CHECK(kiv_metadata_check_strict(NULL, 1, &error) == -1);
        CHECK(error == NULL);
        CHECK(kiv_metadata_check_strict(NULL, 0, &error) == -1);
        CHECK(error != NULL && strcmp(error, "Metadata validation error: Invalid metadata JSON: eof while parsing a value at line 1 column 1") == 0);
        kiv_free_string(error);
    }
}

int main(void) {
    test_names_by_id();
    test_id_by_name();
    test_strict_check();
    return finish("names_test");
}
