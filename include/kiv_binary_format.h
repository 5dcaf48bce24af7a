/**
 * @file kiv_binary_format.h
 * @brief kiv_binary_format: C interface.
 *
 * Creates, serializes, parses, inspects and releases KIV containers: a
 * self-describing byte string holding a payload, its algorithm id, a flag
 * byte, JSON metadata and a SHA-256 checksum. Containers of any size can also
 * be read and written a chunk at a time (KivStreamReader, KivStreamWriter);
 * the caller does the I/O, the library reads and writes no files.
 *
 * Failures are reported by return values (NULL handle, empty buffer, -1, -2
 * or 0). The constructors named `*_with_error`, kiv_format_new_with_metadata(),
 * kiv_stream_writer_new() and the streaming reader's calls can also hand back
 * the exact text of the error.
 *
 * Ownership: everything a function returns belongs to the caller.
 * - handles: release with kiv_format_free(), kiv_stream_reader_free() or
 *   kiv_stream_writer_free(), by type;
 * - buffers: release with kiv_free_buffer() (pass the struct exactly as returned);
 * - strings: release with kiv_free_string().
 *
 * Nothing may be released any other way, nor twice. Buffers and strings do
 * not depend on the handle they came from and may outlive it. Every input
 * pointer-and-length pair is copied or consumed before the call returns: the
 * library keeps no pointer into the caller's memory (the payload that
 * kiv_stream_reader_feed() points to lies inside the caller's own chunk).
 *
 * Limits: exhausted memory, or a length argument above PTRDIFF_MAX, ends the
 * process (abort); no failure ever unwinds into the caller.
 *
 * Threads: no shared mutable state. Calls on distinct handles are
 * independent, and the read-only calls (to_bytes, validate, getters) may run
 * concurrently on one handle. A streaming handle changes with every feed,
 * payload and finish call: use it from one thread at a time.
 */
#ifndef KIV_BINARY_FORMAT_H
#define KIV_BINARY_FORMAT_H

#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32) || defined(__CYGWIN__)
#  if defined(KIV_BUILDING_LIBRARY)
#    define KIV_API __declspec(dllexport)
#  else
#    define KIV_API __declspec(dllimport)
#  endif
#elif defined(__GNUC__) || defined(__clang__)
#  define KIV_API __attribute__((visibility("default")))
#else
#  define KIV_API
#endif

/* Nothing in this interface throws; C++ callers see that in the types. */
#ifdef __cplusplus
#  define KIV_NOEXCEPT noexcept
#else
#  define KIV_NOEXCEPT
#endif

#ifdef __cplusplus
extern "C" {
#endif

/** Opaque container handle. Never read its contents. */
typedef struct KivBinaryFormat KivBinaryFormat;

/**
 * A byte string returned by value. Exactly one of three states:
 * - empty: `data == NULL`, `len == 0`, `capacity == 0`;
 *   the call failed or was given a NULL handle; owns nothing.
 * - owning: `data != NULL`, `capacity > 0` (`capacity >= len`);
 *   release with kiv_free_buffer().
 * - zero-length: `data == (uint8_t*)1`, `len == 0`, `capacity == 0`;
 *   a successful empty result; owns nothing, must not be read.
 *
 * kiv_free_buffer() accepts all three, so the caller may always call it.
 */
typedef struct ByteBuffer {
    uint8_t* data;   /**< The bytes; see the three states above. */
    size_t len;      /**< How many bytes there are. */
    size_t capacity; /**< Non-zero exactly when the buffer owns memory. */
} ByteBuffer;

/* ---- constructors: a new handle, or NULL; release with kiv_format_free ---- */

/**
 * A container for `data` whose metadata holds only the encryption IV and tag.
 * An empty IV is accepted here, but such a container fails
 * kiv_format_validate() and kiv_format_to_bytes().
 *
 * @return a new handle (release with kiv_format_free()), or NULL when iv, tag
 *         or data is NULL (even with length 0) or when algorithm_id is not a
 *         registered id.
 */
KIV_API KivBinaryFormat* kiv_format_new(uint16_t algorithm_id,
                                        const uint8_t* iv, size_t iv_len,
                                        const uint8_t* tag, size_t tag_len,
                                        const uint8_t* data, size_t data_len) KIV_NOEXCEPT;

/**
 * As kiv_format_new(), with key-encapsulation parameters (public key and
 * ciphertext) added to the metadata.
 *
 * @return a new handle (release with kiv_format_free()), or NULL as for
 *         kiv_format_new() and also when kem_public_key or kem_ciphertext is
 *         NULL.
 */
KIV_API KivBinaryFormat* kiv_format_new_with_kem(uint16_t algorithm_id,
                                                 const uint8_t* iv, size_t iv_len,
                                                 const uint8_t* tag, size_t tag_len,
                                                 const uint8_t* kem_public_key, size_t kem_public_key_len,
                                                 const uint8_t* kem_ciphertext, size_t kem_ciphertext_len,
                                                 const uint8_t* data, size_t data_len) KIV_NOEXCEPT;

/**
 * Parses the `len` bytes at `bytes` as one whole container.
 *
 * @return a new handle (release with kiv_format_free()), or NULL when bytes
 *         is NULL or the container is rejected for any reason (too short,
 *         wrong magic or version, unknown algorithm, bad metadata, wrong
 *         length, checksum mismatch, empty IV).
 */
KIV_API KivBinaryFormat* kiv_format_from_bytes(const uint8_t* bytes, size_t len) KIV_NOEXCEPT;

/**
 * A container whose metadata is read from a JSON text by the same strict
 * reader that kiv_format_from_bytes() uses (any valid form is accepted; it is
 * stored, and later written, in the canonical form), with the given flag
 * byte (unnamed bits included) and a copy of the `data_len` bytes at `data`
 * (`data` may be NULL when data_len is 0). Nothing is validated here: an
 * empty IV is accepted, and refused later by kiv_format_validate() and
 * kiv_format_to_bytes().
 *
 * @param error when not NULL, `*error` receives a new string with the text of
 *        the error behind a NULL result (release with kiv_free_string()), or
 *        NULL on success and for a failure with no error text. When error
 *        itself is NULL it is left alone.
 * @return a new handle (release with kiv_format_free()), or NULL, checking in
 *         this order: metadata_json is NULL, or data is NULL with a non-zero
 *         data_len (no error text); algorithm_id is not a registered id
 *         ("Unknown algorithm: Invalid algorithm ID: 0x52" for 0x0052); the
 *         metadata text is refused (the reader's text, e.g. "Metadata
 *         validation error: Missing encryption_params").
 */
KIV_API KivBinaryFormat* kiv_format_new_with_metadata(uint16_t algorithm_id, uint8_t flags,
                                                      const char* metadata_json, size_t metadata_json_len,
                                                      const uint8_t* data, size_t data_len,
                                                      char** error) KIV_NOEXCEPT;

/**
 * Exactly kiv_format_from_bytes(), and the text of the error behind a NULL
 * result.
 *
 * @param error when not NULL, `*error` receives a new string with the exact
 *        text of the error behind a NULL result (e.g. "Checksum validation
 *        failed"; release with kiv_free_string()), or NULL on success and
 *        when bytes is NULL. When error itself is NULL it is left alone.
 * @return a new handle (release with kiv_format_free()), or NULL as for
 *         kiv_format_from_bytes().
 */
KIV_API KivBinaryFormat* kiv_format_from_bytes_with_error(const uint8_t* bytes, size_t len,
                                                          char** error) KIV_NOEXCEPT;

/* ---- operations on a handle ---- */

/**
 * Serializes the container.
 *
 * @return the serialized container (at least 52 bytes) in an owning buffer
 *         (release with kiv_free_buffer()); the empty buffer for a NULL
 *         handle or when the container does not validate.
 */
KIV_API ByteBuffer kiv_format_to_bytes(const KivBinaryFormat* handle) KIV_NOEXCEPT;

/**
 * Checks the container as kiv_format_to_bytes() would.
 *
 * @return 0 when the container is valid; -1 when it is not, or for a NULL
 *         handle.
 */
KIV_API int kiv_format_validate(const KivBinaryFormat* handle) KIV_NOEXCEPT;

/**
 * @return the container's algorithm id; 0 (no registered id) for a NULL
 *         handle.
 */
KIV_API uint16_t kiv_format_get_algorithm_id(const KivBinaryFormat* handle) KIV_NOEXCEPT;

/**
 * @return a new string holding the algorithm's display name (e.g.
 *         "ML-KEM-768"; release with kiv_free_string()); NULL for a NULL
 *         handle.
 */
KIV_API char* kiv_format_get_algorithm_name(const KivBinaryFormat* handle) KIV_NOEXCEPT;

/**
 * @return the container's flag byte, unnamed bits included; 0 for a NULL
 *         handle.
 */
KIV_API uint8_t kiv_format_get_flags(const KivBinaryFormat* handle) KIV_NOEXCEPT;

/**
 * The container's metadata in the canonical JSON text that
 * kiv_format_to_bytes() writes, even for a container that would not validate
 * (an empty IV).
 *
 * @return a new NUL-terminated string (release with kiv_free_string()); NULL
 *         for a NULL handle, or when the text would be longer than the
 *         container's 32-bit length field allows.
 */
KIV_API char* kiv_format_get_metadata_json(const KivBinaryFormat* handle) KIV_NOEXCEPT;

/**
 * A copy of the payload.
 *
 * @return an owning buffer of exactly the payload's length (release with
 *         kiv_free_buffer()), the zero-length buffer for an empty payload, or
 *         the empty buffer for a NULL handle.
 */
KIV_API ByteBuffer kiv_format_get_data(const KivBinaryFormat* handle) KIV_NOEXCEPT;

/**
 * @return the length kiv_format_to_bytes() would return; 0 for a NULL handle
 *         or when serialization would fail.
 */
KIV_API size_t kiv_format_get_total_size(const KivBinaryFormat* handle) KIV_NOEXCEPT;

/* ---- release ---- */

/** Releases a handle and everything it holds. NULL is ignored. */
KIV_API void kiv_format_free(KivBinaryFormat* handle) KIV_NOEXCEPT;

/** Releases an owning buffer; does nothing for empty and zero-length ones. */
KIV_API void kiv_free_buffer(ByteBuffer buffer) KIV_NOEXCEPT;

/** Releases a string returned by this library. NULL is ignored. */
KIV_API void kiv_free_string(char* text) KIV_NOEXCEPT;

/* ---- streaming: containers of any size, a chunk at a time ---- */

/**
 * Opaque handle of a streaming reader. It checks a container fed to it in
 * chunks of any size and points out the payload bytes inside each chunk as
 * they pass, holding nothing but the container's metadata: never the
 * payload, so its memory does not grow with the payload's size.
 *
 * Its verdict and error text on any bytes, however they are cut into chunks,
 * are exactly those of kiv_format_from_bytes_with_error() on the same bytes.
 * Some of those checks depend on the container's size: a reader made with
 * kiv_stream_reader_new() is told the size up front (a file's size, a
 * Content-Length); one made with kiv_stream_reader_new_unsized() (a pipe)
 * reads by the container's own lengths and learns the size when finish is
 * called.
 *
 * One check is the reader's own: a metadata text longer than a limit, 16 MiB
 * (16777216 bytes) unless kiv_stream_reader_set_max_metadata_length() says
 * otherwise, is refused before anything is allocated for it, with "Binary
 * format error: Metadata length 20000000 exceeds the limit of 16777216 bytes".
 * It comes right after the check that the file has room for the text, so a
 * container whose text is within the limit gets exactly the verdict above.
 *
 * **Payload bytes are unverified until kiv_stream_reader_finish() returns
 * 0**: the checksum at the end of the container, and the rule that the IV is
 * not empty, can only be checked then. A caller that writes the payload
 * somewhere keeps it apart until then, for example in a temporary file that
 * it renames only after a successful finish and removes otherwise.
 *
 * @code{.unparsed}
 * KivStreamReader* reader = kiv_stream_reader_new(file_size);
 * int status = 0;
 * while (status == 0 && (n = fread(buf, 1, sizeof buf, in)) > 0) {
 *     status = kiv_stream_reader_feed(reader, buf, n, &payload, &payload_len, &error);
 *     if (status == 0) fwrite(payload, 1, payload_len, temporary);   // not yet verified
 * }
 * if (status == 0) status = kiv_stream_reader_finish(reader, &error);
 * kiv_stream_reader_free(reader);
 * // status 0: rename the temporary file into place; otherwise remove it
 * @endcode
 *
 * Release with kiv_stream_reader_free(). A complete program is
 * `examples/stream_file.c`.
 */
typedef struct KivStreamReader KivStreamReader;

/**
 * A reader for a container of exactly `total_size` bytes.
 *
 * @param total_size how many bytes will be fed. A size below the 52 bytes of
 *        the smallest container is a fault known at once: the first feed or
 *        finish reports it ("Binary format error: Buffer too small: 10 bytes,
 *        minimum 52" for 10).
 * @return a new reader (release with kiv_stream_reader_free()); never NULL.
 */
KIV_API KivStreamReader* kiv_stream_reader_new(uint64_t total_size) KIV_NOEXCEPT;

/**
 * A reader for a container of unknown size, read from a pipe or a socket:
 * it reads by the lengths the container states. Feed it everything up to
 * the end of the input, then call kiv_stream_reader_finish(), whose verdict
 * is that of kiv_format_from_bytes_with_error() on all the bytes fed: a
 * short input and bytes after the container's end are faults ("Binary
 * format error: Length mismatch: expected 117 bytes, got 118"). Neither
 * feed nor finish returns -2, except a feed of a chunk that is not empty
 * after a finish that returned 0, as for a sized reader. A fault that a short input would hide (a wrong
 * magic in the first bytes of a 10-byte input is "Buffer too small") is
 * returned by a feed only once enough bytes are in to rule that out; until
 * then, and for bytes after the end, feed returns 0.
 *
 * @return a new reader (release with kiv_stream_reader_free()); never NULL.
 */
KIV_API KivStreamReader* kiv_stream_reader_new_unsized(void) KIV_NOEXCEPT;

/**
 * Sets the longest metadata text the reader accepts, 16777216 bytes (16 MiB)
 * by default; 4294967295 lifts the limit. A longer text is a fault ("Binary
 * format error: Metadata length 17 exceeds the limit of 16 bytes"), found
 * before anything is allocated for it.
 *
 * @param reader the reader; the limit may be set until the first 12 bytes of
 *        the container (its header) have all been fed.
 * @param max_length the limit, in bytes.
 * @return 0 when the limit is set; -1, changing nothing, when reader is NULL
 *         or the header has already been fed.
 */
KIV_API int kiv_stream_reader_set_max_metadata_length(KivStreamReader* reader, uint64_t max_length) KIV_NOEXCEPT;

/**
 * Feeds the next `len` bytes of the container and points out the payload
 * bytes among them.
 *
 * Each check runs as soon as the bytes it needs have arrived, so a damaged
 * header is reported by the feed that brings it and a wrong checksum only by
 * kiv_stream_reader_finish(). Once a fault has been found, every later feed
 * and finish returns it again, with its text.
 *
 * @param reader the reader.
 * @param chunk the next bytes of the container, read during the call only;
 *        may be NULL when len is 0.
 * @param len how many bytes chunk holds; 0 is allowed.
 * @param payload when not NULL, `*payload` receives the address of the
 *        payload bytes inside `chunk` (the caller's own memory: nothing is
 *        copied), or NULL when there are none or the call fails. They are
 *        unverified until kiv_stream_reader_finish() returns 0.
 * @param payload_len when not NULL, `*payload_len` receives how many payload
 *        bytes `chunk` holds: 0 when none or when the call fails.
 * @param error when not NULL, `*error` receives a new string with the exact
 *        text of the fault behind -1 (release with kiv_free_string()), or NULL
 *        in every other case. When error itself is NULL it is left alone.
 * @return 0 when the whole chunk was consumed; -1 when the container has a
 *         fault (its text through `error`, as kiv_format_from_bytes_with_error()
 *         gives it), or with no text and the reader untouched when reader is
 *         NULL or chunk is NULL with a non-zero len; -2 when the chunk would
 *         take the bytes fed past `total_size`: nothing of it is consumed and
 *         the reader is unchanged (no text; a fault already found wins).
 */
KIV_API int kiv_stream_reader_feed(KivStreamReader* reader, const uint8_t* chunk, size_t len,
                                   const uint8_t** payload, size_t* payload_len, char** error) KIV_NOEXCEPT;

/**
 * Whether the head of the container has been read and has passed its checks:
 * the header, the metadata and the data length. From then on the getters
 * below report them, also after a fault found later and after
 * kiv_stream_reader_finish(); like the payload, they are unverified until
 * finish returns 0.
 *
 * @return 1 once the head is in; 0 before, and for a NULL handle.
 */
KIV_API int kiv_stream_reader_has_head(const KivStreamReader* reader) KIV_NOEXCEPT;

/**
 * @return the container's algorithm id once kiv_stream_reader_has_head()
 *         returns 1; 0 before, and for a NULL handle.
 */
KIV_API uint16_t kiv_stream_reader_get_algorithm_id(const KivStreamReader* reader) KIV_NOEXCEPT;

/**
 * @return the container's flag byte, unnamed bits included, once
 *         kiv_stream_reader_has_head() returns 1; 0 before, and for a NULL
 *         handle.
 */
KIV_API uint8_t kiv_stream_reader_get_flags(const KivStreamReader* reader) KIV_NOEXCEPT;

/**
 * The container's metadata in canonical JSON text, as
 * kiv_format_get_metadata_json() gives it.
 *
 * @return a new NUL-terminated string (release with kiv_free_string()) once
 *         kiv_stream_reader_has_head() returns 1; NULL before, and for a NULL
 *         handle.
 */
KIV_API char* kiv_stream_reader_get_metadata_json(const KivStreamReader* reader) KIV_NOEXCEPT;

/**
 * @return the payload's length as the container declares it, once
 *         kiv_stream_reader_has_head() returns 1; 0 before, and for a NULL
 *         handle.
 */
KIV_API uint64_t kiv_stream_reader_get_data_length(const KivStreamReader* reader) KIV_NOEXCEPT;

/**
 * @return the length of the metadata text as the container declares it, once
 *         kiv_stream_reader_has_head() returns 1; 0 before, and for a NULL
 *         handle.
 */
KIV_API uint32_t kiv_stream_reader_get_metadata_length(const KivStreamReader* reader) KIV_NOEXCEPT;

/**
 * Copies the checksum stored at the container's end. It is known once
 * kiv_stream_reader_finish() has found the container's lengths right: after
 * finish returns 0, when it is the SHA-256 of the bytes before it, and also
 * after a "Checksum validation failed" or "Metadata validation error" fault,
 * when it is only what the container stores.
 *
 * @param reader the reader.
 * @param out 32 bytes of the caller's, written only when the call returns 0.
 * @return 0 when the checksum has been copied to out; -1, writing nothing,
 *         before it is known (before finish, after any other fault), and
 *         when reader or out is NULL.
 */
KIV_API int kiv_stream_reader_get_checksum(const KivStreamReader* reader, uint8_t out[32]) KIV_NOEXCEPT;

/**
 * The verdict, once all `total_size` bytes have been fed; for an unsized
 * reader, on all the bytes fed.
 *
 * @param reader the reader.
 * @param error when not NULL, `*error` receives a new string with the exact
 *        text of the fault behind -1 (release with kiv_free_string()), or NULL
 *        in every other case. When error itself is NULL it is left alone.
 * @return 0 when the container is valid: every payload byte handed out is now
 *         verified (calling finish again returns 0 again); -1 when it has a
 *         fault, the one kiv_format_from_bytes_with_error() reports on the
 *         same bytes, with its text (discard the payload), or with no text for
 *         a NULL handle; -2 when fewer than `total_size` bytes have been fed
 *         to a sized reader (no text; feeding may go on; a fault already
 *         found wins). An unsized reader's verdict is final: call finish on
 *         it once, at the end of the input.
 */
KIV_API int kiv_stream_reader_finish(KivStreamReader* reader, char** error) KIV_NOEXCEPT;

/**
 * Releases a reader and everything it holds. NULL is ignored. Payload bytes
 * handed out by a reader released before a successful finish stay
 * unverified.
 */
KIV_API void kiv_stream_reader_free(KivStreamReader* reader) KIV_NOEXCEPT;

/**
 * Opaque handle of a streaming writer. It writes a container whose payload
 * arrives in chunks, holding only the head (header, metadata text, data
 * length), never the payload; the payload's length is declared up front.
 *
 * The caller writes, in this order: the bytes of kiv_stream_writer_head();
 * each payload chunk, once kiv_stream_writer_payload() has accepted it; the
 * 32 bytes of the checksum from kiv_stream_writer_finish(). Together they are
 * exactly the bytes kiv_format_to_bytes() gives for the same record.
 *
 * @code{.unparsed}
 * KivStreamWriter* writer = kiv_stream_writer_new(id, flags, json, json_len, payload_size, &error);
 * ByteBuffer head = kiv_stream_writer_head(writer);
 * fwrite(head.data, 1, head.len, out);
 * kiv_free_buffer(head);
 * int status = 0;
 * while (status == 0 && (n = fread(buf, 1, sizeof buf, in)) > 0) {
 *     status = kiv_stream_writer_payload(writer, buf, n);             // -2: more than payload_size
 *     if (status == 0) fwrite(buf, 1, n, out);
 * }
 * if (status == 0) status = kiv_stream_writer_finish(writer, checksum);  // -2: fewer
 * if (status == 0) fwrite(checksum, 1, 32, out);
 * kiv_stream_writer_free(writer);
 * @endcode
 *
 * Release with kiv_stream_writer_free(). A complete program is
 * `examples/stream_file.c`.
 */
typedef struct KivStreamWriter KivStreamWriter;

/**
 * A writer for a container of `data_length` payload bytes, whose metadata is
 * read from a JSON text as kiv_format_new_with_metadata() reads it, with the
 * given flag byte (unnamed bits included). It refuses what
 * kiv_format_to_bytes() would refuse of the same record, with the same texts.
 *
 * @param error when not NULL, `*error` receives a new string with the text of
 *        the error behind a NULL result (release with kiv_free_string()), or
 *        NULL on success and for a failure with no error text. When error
 *        itself is NULL it is left alone.
 * @return a new writer (release with kiv_stream_writer_free()), or NULL,
 *         checking in this order: metadata_json is NULL (no error text);
 *         algorithm_id is not a registered id ("Unknown algorithm: Invalid
 *         algorithm ID: 0x52" for 0x0052); the metadata text is refused (the
 *         reader's text, e.g. "Metadata validation error: Missing
 *         encryption_params"); the container would not validate ("Metadata
 *         validation error: Encryption IV cannot be empty"); its canonical
 *         metadata text is too long for the 32-bit length field ("Binary
 *         format error: Metadata too large: ..."); the container's size would
 *         not fit in 64 bits ("Binary format error: Data length overflow").
 */
KIV_API KivStreamWriter* kiv_stream_writer_new(uint16_t algorithm_id, uint8_t flags,
                                               const char* metadata_json, size_t metadata_json_len,
                                               uint64_t data_length, char** error) KIV_NOEXCEPT;

/**
 * The first bytes of the container: header, metadata text and data length.
 *
 * @return a copy in an owning buffer (release with kiv_free_buffer()), which
 *         may outlive the writer; the empty buffer for a NULL handle.
 */
KIV_API ByteBuffer kiv_stream_writer_head(const KivStreamWriter* writer) KIV_NOEXCEPT;

/**
 * Takes the next `len` payload bytes into the checksum. After it returns 0
 * the caller writes the chunk itself as the container's next bytes.
 *
 * @param writer the writer.
 * @param chunk the next payload bytes, read during the call only; may be NULL
 *        when len is 0.
 * @param len how many bytes chunk holds; 0 is allowed.
 * @return 0 when the chunk is taken; -2 when it would go past the declared
 *         data length (nothing of it is taken, the writer is unchanged); -1
 *         when writer is NULL or chunk is NULL with a non-zero len.
 */
KIV_API int kiv_stream_writer_payload(KivStreamWriter* writer, const uint8_t* chunk, size_t len) KIV_NOEXCEPT;

/**
 * The checksum, the last 32 bytes of the container, once exactly the declared
 * data length has gone through kiv_stream_writer_payload().
 *
 * @param writer the writer.
 * @param checksum receives the 32 bytes on success; left alone otherwise.
 * @return 0 on success (a second call gives the same checksum again); -2 when
 *         fewer payload bytes than the declared data length have been taken
 *         (more may follow); -1 when writer or checksum is NULL.
 */
KIV_API int kiv_stream_writer_finish(KivStreamWriter* writer, uint8_t checksum[32]) KIV_NOEXCEPT;

/** Releases a writer and everything it holds. NULL is ignored. */
KIV_API void kiv_stream_writer_free(KivStreamWriter* writer) KIV_NOEXCEPT;

/* ---- authentication: the bytes a caller's AEAD or signature covers ---- */

/*
 * enc_structure is the associated data to give the AEAD that produces
 * encryption_params.tag; sig_structure is what a signature in
 * signature_params.signature is made over. Both bind the header (the whole
 * flag byte included) and the canonical metadata text, with the tag and the
 * signature written empty (sig_structure keeps the tag), to `external_aad`:
 * context the container does not carry, such as an object name (empty by
 * default). sig_structure also covers the data length and the data. A sender
 * builds its record with an empty tag or signature, takes the structure,
 * encrypts or signs, and builds the record again with the result. The
 * library performs no cryptography with them.
 *
 * They are made only for a container whose metadata text is byte for byte
 * the canonical text of what it holds: every built container, and a read
 * one whose text was written that way.
 */

/**
 * The container's enc_structure.
 *
 * @param handle the container.
 * @param external_aad the caller's context, read during the call only; may
 *        be NULL when external_aad_len is 0.
 * @param external_aad_len how many bytes external_aad holds; 0 is allowed.
 * @param error when not NULL, `*error` receives a new string with the exact
 *        text of the error behind an empty result (release with
 *        kiv_free_string()), or NULL on success and for a failure with no
 *        text. When error itself is NULL it is left alone.
 * @return an owning buffer (release with kiv_free_buffer()), never
 *         zero-length; the empty buffer when handle is NULL or external_aad
 *         is NULL with a non-zero length (no text), when the container was
 *         read from a metadata text that is not canonical ("Metadata
 *         validation error: Metadata is not in canonical form"), or when it
 *         does not validate (kiv_format_to_bytes()'s error, e.g. "Metadata
 *         validation error: Encryption IV cannot be empty").
 */
KIV_API ByteBuffer kiv_format_get_enc_structure(const KivBinaryFormat* handle, const uint8_t* external_aad,
                                                size_t external_aad_len, char** error) KIV_NOEXCEPT;

/**
 * The container's sig_structure, data included. Arguments, ownership and
 * failures as for kiv_format_get_enc_structure().
 */
KIV_API ByteBuffer kiv_format_get_sig_structure(const KivBinaryFormat* handle, const uint8_t* external_aad,
                                                size_t external_aad_len, char** error) KIV_NOEXCEPT;

/**
 * @return 1 when the container's metadata text is its canonical text (always
 *         for a built container; for a read one, when the text it was read
 *         from was exactly that), 0 when not, -1 for a NULL handle.
 */
KIV_API int kiv_format_is_canonical(const KivBinaryFormat* handle) KIV_NOEXCEPT;

/**
 * The enc_structure of a streamed container, the bytes
 * kiv_format_get_enc_structure() gives for the same container, available
 * once kiv_stream_reader_has_head() returns 1 (and after
 * kiv_stream_reader_finish()). Like the head, it is unverified until finish
 * returns 0: an AEAD may be given it at once, but nothing decrypted counts
 * before then. Arguments and ownership as for kiv_format_get_enc_structure().
 *
 * @return an owning buffer (release with kiv_free_buffer()), never
 *         zero-length; the empty buffer with no text when reader is NULL,
 *         external_aad is NULL with a non-zero length, or the head is not in
 *         yet; the empty buffer with "Metadata validation error: Metadata is
 *         not in canonical form" for a metadata text that is not canonical.
 */
KIV_API ByteBuffer kiv_stream_reader_get_enc_structure(const KivStreamReader* reader, const uint8_t* external_aad,
                                                       size_t external_aad_len, char** error) KIV_NOEXCEPT;

/**
 * The sig_structure of a streamed container up to and including the data
 * length: kiv_format_get_sig_structure() gives these bytes followed by the
 * payload, which a verifier feeds on as kiv_stream_reader_feed() hands it
 * out. Availability, arguments, ownership and failures as for
 * kiv_stream_reader_get_enc_structure().
 */
KIV_API ByteBuffer kiv_stream_reader_get_sig_structure_prefix(const KivStreamReader* reader,
                                                              const uint8_t* external_aad, size_t external_aad_len,
                                                              char** error) KIV_NOEXCEPT;

/**
 * @return 1 when the streamed container's metadata text is its canonical
 *         text, once kiv_stream_reader_has_head() returns 1; 0 when it is
 *         not, and before the head is in; -1 for a NULL handle.
 */
KIV_API int kiv_stream_reader_is_canonical(const KivStreamReader* reader) KIV_NOEXCEPT;

/* ---- versions ---- */

/**
 * @return a new string holding the library version, the same text as the
 *         Python module's `__version__` and pkg-config's `--modversion`
 *         (release with kiv_free_string()).
 */
KIV_API char* kiv_get_version(void) KIV_NOEXCEPT;

/** @return the container format version written and accepted: 1. */
KIV_API uint8_t kiv_get_binary_version(void) KIV_NOEXCEPT;

/* ---- algorithm ids, for the algorithm_id argument ---- */

/**
 * `KIV_ALGORITHM_<NAME>` for each row below: the name, the id and the
 * algorithm's display name (what kiv_format_get_algorithm_name() returns).
 * `KIV_ALGORITHM_CONSTANTS(X)` calls `X(NAME, id, display name)` once per row;
 * the declarations that follow are made from it, and so can tests and
 * bindings. For example `KIV_ALGORITHM_ML_KEM_768` holds 0x0701.
 */
#define KIV_ALGORITHM_CONSTANTS(X)                        \
    X(CLASSICAL, 0x0050, "Classical")                     \
    X(PASSWORD_CLASSICAL, 0x0051, "Password Classical")   \
    X(HYBRID, 0x0100, "Hybrid")                           \
    X(POST_QUANTUM, 0x0200, "Post-Quantum")               \
    X(ML_KEM_1024, 0x0202, "ML-KEM-1024")                 \
    X(MULTI_KEM, 0x0203, "Multi-KEM Dual Layer")          \
    X(MULTI_KEM_TRIPLE, 0x0204, "Multi-KEM Triple Layer") \
    X(QUAD_LAYER, 0x0205, "Quad-Layer")                   \
    X(LATTICE_CODE_HYBRID, 0x0206, "Lattice-Code Hybrid") \
    X(PQ3_STACK, 0x0207, "PQ3-Stack")                     \
    X(HQC_128, 0x0600, "HQC-128")                         \
    X(HQC_192, 0x0601, "HQC-192")                         \
    X(HQC_256, 0x0602, "HQC-256")                         \
    X(ML_KEM_512, 0x0700, "ML-KEM-512")                   \
    X(ML_KEM_768, 0x0701, "ML-KEM-768")                   \
    X(ML_DSA_44, 0x0800, "ML-DSA-44")                     \
    X(ML_DSA_65, 0x0801, "ML-DSA-65")                     \
    X(ML_DSA_87, 0x0802, "ML-DSA-87")                     \
    X(SLH_DSA_SHA2_128S, 0x0900, "SLH-DSA-SHA2-128s")     \
    X(SLH_DSA_SHA2_128F, 0x0901, "SLH-DSA-SHA2-128f")     \
    X(SLH_DSA_SHA2_192S, 0x0902, "SLH-DSA-SHA2-192s")     \
    X(SLH_DSA_SHA2_192F, 0x0903, "SLH-DSA-SHA2-192f")     \
    X(SLH_DSA_SHA2_256S, 0x0904, "SLH-DSA-SHA2-256s")     \
    X(SLH_DSA_SHA2_256F, 0x0905, "SLH-DSA-SHA2-256f")

#define KIV_DECLARE_ALGORITHM_CONSTANT_(name, id, display) extern KIV_API const uint16_t KIV_ALGORITHM_##name;
KIV_ALGORITHM_CONSTANTS(KIV_DECLARE_ALGORITHM_CONSTANT_)
#undef KIV_DECLARE_ALGORITHM_CONSTANT_

#ifdef __cplusplus
}
#endif

#endif /* KIV_BINARY_FORMAT_H */
