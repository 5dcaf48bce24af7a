// A small record keeps its bytes inside itself: building one, and writing
// it, allocate nothing beyond what its parts already hold, whichever standard
// library sized the record. This program counts every operator new.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>

#include "format/binary_format.hpp"

namespace {

thread_local bool counting = false;
thread_local int allocations = 0;

}  // namespace

void* operator new(std::size_t size) {
    if (counting) ++allocations;
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace kiv {
namespace {

// How many allocations `body` makes.
template <class Body>
int allocations_of(Body&& body) {
    allocations = 0;
    counting = true;
    body();
    counting = false;
    return allocations;
}

KivMetadata small_metadata() {
    KivMetadata metadata;
    metadata.enc_params.iv = {1, 2, 3, 4};
    return metadata;
}

TEST(KeptInPlace, BuildingAndWritingASmallRecordAllocatesNothingOfItsOwn) {
    KivMetadata metadata = small_metadata();
    Bytes data{10, 20, 30, 40, 50};
    std::optional<KivBinaryFormat> record;
    EXPECT_EQ(allocations_of([&] { record.emplace(KivBinaryFormat::create(Algorithm::MlKem768, std::move(metadata),
                                                                           std::move(data))); }),
              0);
    const auto prepared = record->prepare();
    ASSERT_TRUE(prepared.ok());
    std::array<uint8_t, 117> out;
    ASSERT_EQ(prepared->size(), out.size());
    EXPECT_EQ(allocations_of([&] { prepared->write_to(out); }), 0);
    // The count sees allocations: to_bytes() makes its one vector.
    Result<Bytes> bytes = Bytes{};
    EXPECT_EQ(allocations_of([&] { bytes = record->to_bytes(); }), 1);
    EXPECT_TRUE(std::equal(out.begin(), out.end(), bytes->begin(), bytes->end()));
    EXPECT_EQ(KivBinaryFormat::from_bytes(out).value(), *record);
}

TEST(KeptInPlace, ALargePayloadIsKeptApartAndStillWritten) {
    const Bytes data(KeptBytesMembers::SMALL_CONTAINER_LIMIT, 7);
    const auto record = KivBinaryFormat::create(Algorithm::MlKem768, small_metadata(), data);
    const auto bytes = record.to_bytes();
    ASSERT_TRUE(bytes.ok());
    EXPECT_EQ(bytes->size(), 112 + data.size());
    const auto back = KivBinaryFormat::from_bytes(*bytes);
    ASSERT_TRUE(back.ok());
    EXPECT_TRUE(std::equal(back->data().begin(), back->data().end(), data.begin(), data.end()));
}

}  // namespace
}  // namespace kiv
