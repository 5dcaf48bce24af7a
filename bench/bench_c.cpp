// Benchmark of the C face against the physical limit of each operation,
// both measured in this process and run:
//
//   from_bytes   limit = SHA-256 of the container + one copy of the payload
//   to_bytes     limit = SHA-256 of the prefix + one copy into the result
//   build+write  limit = SHA-256 + two copies (payload in, container out)
//   total_size   limit = that of to_bytes, whose length it reports
//
// Copies in the limits go into freshly allocated memory, as ours do, so
// both pay the same page faults for large buffers.
//
//   bench_c                  all cases, thread scaling and peak memory
//   bench_c --case LABEL     only the rows of one case ("117 B", "ML-KEM-768", ...)
//   bench_c --threads        only the two-thread scaling
//   bench_c --peak <op>      (internal) one peak-memory measurement
#include <openssl/evp.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bytes/little_endian.hpp"
#include "kiv_binary_format.h"
#include "peak_memory.hpp"
#include "timing.hpp"

extern char** environ;

namespace {

using Bytes = std::vector<uint8_t>;

const uint8_t NO_TAG[1] = {0};

// ---------------------------------------------------------------- limit

// SHA-256 through libcrypto with one reused context: the cheapest way to
// hash with the same library the container code uses.
class RefSha {
public:
    RefSha() : md_(EVP_MD_fetch(nullptr, "SHA256", nullptr)), ctx_(EVP_MD_CTX_new()) {
        if (md_ == nullptr || ctx_ == nullptr) std::abort();
    }
    ~RefSha() {
        EVP_MD_CTX_free(ctx_);
        EVP_MD_free(md_);
    }
    RefSha(const RefSha&) = delete;
    RefSha& operator=(const RefSha&) = delete;

    uint8_t digest_first_byte(const uint8_t* p, size_t n) {
        uint8_t out[32];
        unsigned len = 0;
        if (EVP_DigestInit_ex(ctx_, md_, nullptr) != 1 || EVP_DigestUpdate(ctx_, p, n) != 1 ||
            EVP_DigestFinal_ex(ctx_, out, &len) != 1) {
            std::abort();
        }
        return out[0];
    }

private:
    EVP_MD* md_;
    EVP_MD_CTX* ctx_;
};

// One copy into fresh memory, released again: what returning a copy costs.
uint8_t fresh_copy(const uint8_t* p, size_t n) {
    auto* out = static_cast<uint8_t*>(std::malloc(n == 0 ? 1 : n));
    if (out == nullptr) std::abort();
    std::memcpy(out, p, n);
    const uint8_t first = n ? out[0] : 0;
    std::free(out);
    return first;
}

volatile uint8_t g_sink;  // keeps results observable so no work is elided

// ---------------------------------------------------------------- inputs

Bytes payload(size_t n) {
    Bytes data(n);
    for (size_t i = 0; i < n; ++i) data[i] = static_cast<uint8_t>(i * 131 + 7);
    return data;
}

Bytes to_vector(ByteBuffer b) {
    if (b.data == nullptr) std::abort();
    Bytes out(b.data, b.data + b.len);
    kiv_free_buffer(b);
    return out;
}

// What goes into a container besides its payload: the worked example's
// metadata (4-byte IV, empty tag), or that of an ML-KEM-768 encapsulation
// (12-byte IV, 16-byte tag, 1184-byte public key, 1088-byte ciphertext),
// where the metadata text (about 3.1 KiB) outweighs a short payload.
struct Shape {
    Bytes iv{1, 2, 3, 4};
    Bytes tag;
    Bytes kem_public_key;
    Bytes kem_ciphertext;
    bool with_kem = false;

    KivBinaryFormat* build(const Bytes& data) const {
        // The C face wants a pointer even for zero bytes.
        const uint8_t* tag_bytes = tag.empty() ? NO_TAG : tag.data();
        KivBinaryFormat* h =
            with_kem ? kiv_format_new_with_kem(KIV_ALGORITHM_ML_KEM_768, iv.data(), iv.size(), tag_bytes, tag.size(),
                                               kem_public_key.data(), kem_public_key.size(),
                                               kem_ciphertext.data(), kem_ciphertext.size(), data.data(),
                                               data.size())
                     : kiv_format_new(KIV_ALGORITHM_ML_KEM_768, iv.data(), iv.size(), tag_bytes, tag.size(),
                                      data.data(), data.size());
        if (h == nullptr) std::abort();
        return h;
    }
};

Bytes pattern(size_t n, uint8_t seed) {
    Bytes out(n);
    for (size_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(i * 167 + seed + (i >> 8));
    return out;
}

const Shape WORKED_EXAMPLE{};
const Shape ML_KEM_768{pattern(12, 1), pattern(16, 2), pattern(1184, 3), pattern(1088, 4), true};

Bytes container_for(const Bytes& data, const Shape& shape = WORKED_EXAMPLE) {
    KivBinaryFormat* h = shape.build(data);
    Bytes out = to_vector(kiv_format_to_bytes(h));
    kiv_format_free(h);
    return out;
}

uint32_t metadata_length(const Bytes& c) { return kiv::load_le<uint32_t>(&c[8]); }

size_t payload_offset(const Bytes& c) { return 20 + metadata_length(c); }

// The same container as another producer might write it: one space inside
// the metadata text. The reader accepts it, but writing it again must hash
// afresh because the text is normalised.
Bytes foreign_form(const Bytes& c) {
    Bytes out(c.begin(), c.end() - 32);
    out.insert(out.begin() + 13, ' ');
    const uint32_t m = metadata_length(c) + 1;
    kiv::store_le(&out[8], m);
    uint8_t digest[32];
    unsigned len = 0;
    if (EVP_Digest(out.data(), out.size(), digest, &len, EVP_sha256(), nullptr) != 1) std::abort();
    out.insert(out.end(), digest, digest + 32);
    return out;
}

// ---------------------------------------------------------------- report

std::string duration(double s) {
    char buf[32];
    if (s < 1e-6) std::snprintf(buf, sizeof buf, "%.0f ns", s * 1e9);
    else if (s < 1e-3) std::snprintf(buf, sizeof buf, "%.2f us", s * 1e6);
    else std::snprintf(buf, sizeof buf, "%.2f ms", s * 1e3);
    return buf;
}

void row(const std::string& name, bench::Pair p, const char* target) {
    std::printf("%-44s %12s %12s %7.3f  %s\n", name.c_str(), duration(p.ours).c_str(), duration(p.limit).c_str(),
                p.ratio, target);
}

void print_machine() {
    std::ifstream cpuinfo("/proc/cpuinfo");
    std::string line, model = "unknown";
    bool sha_ni = false;
    while (std::getline(cpuinfo, line)) {
        if (model == "unknown" && line.rfind("model name", 0) == 0) model = line.substr(line.find(':') + 2);
        if (line.rfind("flags", 0) == 0 && line.find(" sha_ni") != std::string::npos) sha_ni = true;
    }
    std::printf("CPU: %s\nSHA extensions (sha_ni): %s\nlogical CPUs: %u\n\n", model.c_str(), sha_ni ? "yes" : "no",
                std::thread::hardware_concurrency());
}

// ---------------------------------------------------------------- cases

// Targets are ratios to the limit; an empty one is only reported.
struct Targets {
    const char* from_bytes = "";
    const char* to_bytes = "";
    const char* read_back = "";
    const char* build = "";
};

struct Size {
    const char* label;
    const Shape* shape;
    size_t data_len;
    size_t calls;   // calls per timed batch
    size_t rounds;  // batches per side; the median is reported
    Targets targets;
};

void run_size(const Size& size, RefSha& sha) {
    const Bytes data = size.data_len == 5 ? Bytes{'h', 'e', 'l', 'l', 'o'} : payload(size.data_len);
    const Shape& shape = *size.shape;
    const Bytes c = container_for(data, shape);
    const Bytes foreign = foreign_form(c);
    const size_t off = payload_offset(c);
    const std::string tag = std::string(size.label) + " ";
    const Targets& target = size.targets;

    const auto from_limit = [&] {
        g_sink = sha.digest_first_byte(c.data(), c.size()) ^ fresh_copy(c.data() + off, data.size());
    };
    const auto to_limit = [&] {
        g_sink = sha.digest_first_byte(c.data(), c.size() - 32) ^ fresh_copy(c.data(), c.size());
    };
    const auto build_limit = [&] {
        g_sink = sha.digest_first_byte(c.data(), c.size() - 32) ^ fresh_copy(data.data(), data.size()) ^
                 fresh_copy(c.data(), c.size());
    };

    row(tag + "from_bytes",
        bench::compare([&] { kiv_format_free(kiv_format_from_bytes(c.data(), c.size())); }, from_limit, size.calls,
                       size.rounds),
        target.from_bytes);

    KivBinaryFormat* h = shape.build(data);
    KivBinaryFormat* hr = kiv_format_from_bytes(c.data(), c.size());
    KivBinaryFormat* hf = kiv_format_from_bytes(foreign.data(), foreign.size());
    if (hr == nullptr || hf == nullptr) std::abort();
    row(tag + "to_bytes",
        bench::compare([&] { kiv_free_buffer(kiv_format_to_bytes(h)); }, to_limit, size.calls, size.rounds),
        target.to_bytes);
    row(tag + "to_bytes (read back, rehash)",
        bench::compare([&] { kiv_free_buffer(kiv_format_to_bytes(hr)); }, to_limit, size.calls, size.rounds),
        target.read_back);
    row(tag + "to_bytes (foreign text, rehash)",
        bench::compare([&] { kiv_free_buffer(kiv_format_to_bytes(hf)); }, to_limit, size.calls, size.rounds), "");
    row(tag + "build + to_bytes",
        bench::compare(
            [&] {
                KivBinaryFormat* b = shape.build(data);
                kiv_free_buffer(kiv_format_to_bytes(b));
                kiv_format_free(b);
            },
            build_limit, size.calls, size.rounds),
        target.build);
    row(tag + "total_size",
        bench::compare([&] { g_sink = static_cast<uint8_t>(kiv_format_get_total_size(h)); }, to_limit, size.calls,
                       size.rounds),
        "");
    // The associated data of an AEAD, against writing the container itself
    // (the ratio here is to to_bytes, not to the limit).
    row(tag + "enc_structure (vs to_bytes)",
        bench::compare([&] { kiv_free_buffer(kiv_format_get_enc_structure(h, nullptr, 0, nullptr)); },
                       [&] { kiv_free_buffer(kiv_format_to_bytes(h)); }, size.calls, size.rounds),
        "");
    row(tag + "enc_structure (read back, vs to_bytes)",
        bench::compare([&] { kiv_free_buffer(kiv_format_get_enc_structure(hr, nullptr, 0, nullptr)); },
                       [&] { kiv_free_buffer(kiv_format_to_bytes(hr)); }, size.calls, size.rounds),
        "");
    kiv_format_free(h);
    kiv_format_free(hr);
    kiv_format_free(hf);
}

// Throughput of from_bytes on 1 MiB containers: one thread, then two
// threads on distinct handles and distinct input copies at once. The same
// is measured for the limit (SHA-256 + fresh payload copy).
//
// Wall-clock scaling needs two idle cores. The scheduler may grant fewer
// (other processes, or their autogroups, get an equal share), so the CPU
// time the threads actually received is reported too, and the CPU time per
// call with two threads against one: 1.00 means the threads do not slow each
// other down (no shared lock, no contended cache line), so with two free
// cores throughput doubles.
struct Run {
    double wall;
    double cpu;  // summed over the threads
};

template <class Op>
Run parallel_run(const std::vector<Bytes>& inputs, size_t iterations, Op op) {
    std::vector<std::thread> threads;
    std::vector<double> cpu(inputs.size());
    const double start = bench::now_seconds();
    for (size_t t = 0; t < inputs.size(); ++t) {
        threads.emplace_back([&, t] {
            const double c0 = bench::thread_cpu_seconds();
            for (size_t i = 0; i < iterations; ++i) op(inputs[t]);
            cpu[t] = bench::thread_cpu_seconds() - c0;
        });
    }
    for (auto& t : threads) t.join();
    Run run{bench::now_seconds() - start, 0};
    for (double c : cpu) run.cpu += c;
    return run;
}

struct Scaling {
    double speedup;      // two-thread throughput over one-thread throughput
    double cores;        // cores the two threads received on average
    double cpu_per_call; // CPU time per call, two threads over one
};

template <class Op>
Scaling two_thread_scaling(const Bytes& c, Op op) {
    const std::vector<Bytes> one{c}, two{c, c};
    const size_t iterations = 100;
    parallel_run(two, iterations / 4, op);  // warm-up
    std::vector<double> speedup, cores, cpu_per_call;
    for (int r = 0; r < 9; ++r) {
        const Run r1 = parallel_run(one, iterations, op);
        const Run r2 = parallel_run(two, iterations, op);
        speedup.push_back(2 * r1.wall / r2.wall);
        cores.push_back(r2.cpu / r2.wall);
        cpu_per_call.push_back(r2.cpu / (2 * r1.cpu));
    }
    return {bench::median(speedup), bench::median(cores), bench::median(cpu_per_call)};
}

void run_threads() {
    const Bytes c = container_for(payload(1u << 20));
    const size_t off = payload_offset(c);
    const Scaling ours = two_thread_scaling(c, [](const Bytes& in) {
        kiv_format_free(kiv_format_from_bytes(in.data(), in.size()));
    });
    const Scaling limit = two_thread_scaling(c, [off](const Bytes& in) {
        thread_local RefSha sha;
        g_sink = sha.digest_first_byte(in.data(), in.size()) ^ fresh_copy(in.data() + off, in.size() - off - 32);
    });
    std::printf("1 MiB from_bytes, 2 threads on distinct handles           ours   limit\n");
    std::printf("  throughput over one thread (target >= 1.8)            %5.2fx  %5.2fx\n", ours.speedup,
                limit.speedup);
    std::printf("  cores the scheduler gave the two threads              %5.2f   %5.2f\n", ours.cores, limit.cores);
    std::printf("  CPU time per call, two threads over one               %5.2f   %5.2f\n", ours.cpu_per_call,
                limit.cpu_per_call);
}

// ---------------------------------------------------------------- memory

// Runs in a fresh process: builds the input, resets the peak, runs the
// operation once and prints the extra peak memory over the input size.
int peak_child(const std::string& op) {
    const size_t n = 256u << 20;
    Bytes c = container_for(payload(n));
    long long extra = 0;
    if (op == "from_bytes") {
        if (!bench::reset_peak()) return 2;
        const long long base = bench::resident_bytes();
        KivBinaryFormat* h = kiv_format_from_bytes(c.data(), c.size());
        extra = bench::peak_resident_bytes() - base;
        kiv_format_free(h);
    } else {
        KivBinaryFormat* h = kiv_format_from_bytes(c.data(), c.size());
        Bytes().swap(c);  // only the handle remains: the input of to_bytes
        if (!bench::reset_peak()) return 2;
        const long long base = bench::resident_bytes();
        ByteBuffer out = kiv_format_to_bytes(h);
        extra = bench::peak_resident_bytes() - base;
        kiv_free_buffer(out);
        kiv_format_free(h);
    }
    std::printf("256 MiB %-26s extra peak %6.1f MiB = %.3f x container size\n", op.c_str(),
                static_cast<double>(extra) / (1 << 20), static_cast<double>(extra) / static_cast<double>(n + 117 - 5));
    return 0;
}

void run_peak(const char* op) {
    std::fflush(stdout);
    char self[] = "/proc/self/exe";
    char flag[] = "--peak";
    std::string op_arg = op;
    char* argv[] = {self, flag, op_arg.data(), nullptr};
    pid_t pid = 0;
    if (posix_spawn(&pid, "/proc/self/exe", nullptr, nullptr, argv, environ) != 0) std::abort();
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) std::printf("256 MiB %s: peak not measurable here\n", op);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--peak") == 0) return peak_child(argv[2]);
    if (argc == 2 && std::strcmp(argv[1], "--threads") == 0) {
        run_threads();
        return 0;
    }

    const char* only = argc == 3 && std::strcmp(argv[1], "--case") == 0 ? argv[2] : nullptr;
    print_machine();
    std::printf("117 B is the worked example container (5-byte payload). ML-KEM-768 is a key-sized container:\n"
                "12-byte IV, 16-byte tag, 1184-byte KEM public key, 1088-byte KEM ciphertext (about 3.1 KiB of\n"
                "metadata text) and a 64-byte payload. 64 KiB and 64 MiB are payload sizes.\n"
                "to_bytes of a built record writes the checksum computed when it was built; a record read back\n"
                "is hashed afresh ('foreign text': read from a non-canonical metadata text, then normalised).\n"
                "Times are medians of the calling thread's CPU time per call; a ratio is the median of the\n"
                "ratios of batches run back to back.\n\n");
    std::printf("%-44s %12s %12s %7s  %s\n", "case (C face)", "ours", "limit", "ratio", "target");
    RefSha sha;
    const Targets small{.from_bytes = "<= 1.6", .read_back = "<= 1.3", .build = "<= 1.3"};
    const Targets key_sized{.from_bytes = "<= 1.3", .read_back = "<= 1.3"};
    const Targets huge{.from_bytes = "<= 1.10", .to_bytes = "<= 1.10", .read_back = "<= 1.10"};
    const Size sizes[] = {
        {"117 B", &WORKED_EXAMPLE, 5, 20000, 21, small},
        {"ML-KEM-768", &ML_KEM_768, 64, 5000, 21, key_sized},
        {"64 KiB", &WORKED_EXAMPLE, 64u << 10, 300, 21, {}},
        {"64 MiB", &WORKED_EXAMPLE, 64u << 20, 1, 15, huge},
    };
    for (const Size& s : sizes)
        if (only == nullptr || std::strcmp(only, s.label) == 0) run_size(s, sha);
    if (only != nullptr) return 0;
    std::printf("\n");
    run_threads();
    std::printf("\npeak memory (fresh process each; extra = peak RSS during the call - RSS before it)\n");
    run_peak("from_bytes");  // target: one payload copy, about 1.0 x
    run_peak("to_bytes");    // target: the result only, about 1.0 x
    return 0;
}
