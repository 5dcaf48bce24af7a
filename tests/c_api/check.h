/* The checks of the C test programs: each failed CHECK is reported with its
 * line and counted, and finish() turns the count into the exit status. */
#ifndef KIV_TESTS_CHECK_H
#define KIV_TESTS_CHECK_H

#include <stdio.h>
#include <stdlib.h>

static int failures = 0;

#define CHECK(cond)                                                                   \
    do {                                                                              \
        if (!(cond)) {                                                                \
            fprintf(stderr, "%s:%d: CHECK failed: %s\n", __FILE__, __LINE__, #cond);  \
            ++failures;                                                               \
        }                                                                             \
    } while (0)

static int finish(const char* program) {
    if (failures != 0) {
        fprintf(stderr, "%s: %d check(s) failed\n", program, failures);
        return EXIT_FAILURE;
    }
    printf("%s: all checks passed\n", program);
    return EXIT_SUCCESS;
}

#endif
