// enc_structure and sig_structure: their bytes laid out by hand (not by the
// library's writers), what each one covers and leaves out, and the refusal
// of every metadata text that is not the canonical text of what it holds.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "format/binary_format.hpp"
#include "format/auth_structures.hpp"
#include "format/container_parts.hpp"
#include "format/stream_reader.hpp"
#include "format/test_vectors.hpp"

namespace kiv::test {
namespace {

const std::string NOT_CANONICAL = "Metadata validation error: Metadata is not in canonical form";

// lp("KIV-v1 ...") || lp(header || text) || lp(aad), independently of the library.
Bytes expected_structure(std::string_view context, uint16_t algorithm_id, uint8_t flags, std::string_view text,
                         std::span<const uint8_t> aad) {
    // The 12 counts the header in front of the text: 4 bytes of magic, 1 of version, 2 of
    // algorithm, 1 of flags and 4 of text length. Header and text share one length prefix, so the
    // 60-byte minimal metadata gives 72 there and 60 in the header's own field.
    Bytes out;
    ByteWriter(out)
        .u64le(context.size())
        .text(context)
        .u64le(12 + text.size())
        .bytes(CONTAINER_MAGIC)
        .u8(1)
        .u16le(algorithm_id)
        .u8(flags)
        .u32le(static_cast<uint32_t>(text.size()))
        .text(text)
        .u64le(aad.size())
        .bytes(aad);
    return out;
}

// Tag and signature are both filled, so a structure that failed to empty one of them would show
// it. The public key is the byte 01, the signature 02 03.
KivMetadata signed_encrypted_metadata() {
    KivMetadata metadata = minimal_metadata();
    metadata.enc_params.tag = {0xAA, 0xBB};
    metadata.sig_params = SigParameters{{0x01}, {0x02, 0x03}, {}};
    metadata.custom = {{"to", {'b', 'o', 'b'}}};
    return metadata;
}

TEST(AuthStructures, AreTheHeaderAndTextWithTheTagAndSignatureEmptied) {
    const auto record = KivBinaryFormat::with_flags(Algorithm::MlDsa65, FormatFlags::from_bits(0x84),
                                                    signed_encrypted_metadata(), DATA);
    // Emptied in the text; the flag byte is carried whole.
    const std::string enc_text = R"({"custom":{"to":"Ym9i"},"encryption_params":{"iv":"AQIDBA==","params":{},"tag":""},)"
                                 R"("signature_params":{"params":{},"public_key":"AQ==","signature":""}})";
    // Here the tag stays, AA BB being "qrs=" in base64, and only the signature is emptied: the
    // signer vouches for the tag but cannot sign its own result.
    const std::string sig_text = R"({"custom":{"to":"Ym9i"},"encryption_params":{"iv":"AQIDBA==","params":{},"tag":"qrs="},)"
                                 R"("signature_params":{"params":{},"public_key":"AQ==","signature":""}})";
    // An empty aad still adds its eight-byte length of 0, and the third one holds 00 and FF to
    // show that it is taken as bytes, not as text.
    const std::vector<Bytes> aads{{}, {'o', 'b', 'j'}, {0x00, 0x1B, 0xFF}};
    for (const Bytes& aad : aads) {
        EXPECT_EQ(record.enc_structure(aad).value(), expected_structure("KIV-v1 Encrypt", 0x0801, 0x84, enc_text, aad));
        Bytes sig = expected_structure("KIV-v1 Signature", 0x0801, 0x84, sig_text, aad);
        // The signature's structure goes on after the aad with the payload: a length of 5 in eight
        // bytes, then the 5 bytes of DATA. enc_structure ends at the aad.
        ByteWriter(sig).u64le(DATA.size()).bytes(DATA);
        EXPECT_EQ(record.sig_structure(aad).value(), sig);
    }
}

TEST(AuthStructures, LetTheSenderAuthenticateBeforeItHasTheTagOrSignature) {
    KivMetadata before = signed_encrypted_metadata();
    before.enc_params.tag.clear();
    before.sig_params->signature.clear();
    // The draft is what a sender has before encrypting: no tag, no signature and no data. Its
    // enc_structure must already equal that of the finished record, or the receiver would
    // authenticate different bytes.
    const auto draft = KivBinaryFormat::create(Algorithm::MlKem768, before, {});
    const auto sent = KivBinaryFormat::create(Algorithm::MlKem768, signed_encrypted_metadata(), DATA);
    // Neither the data nor the tag is in enc_structure; the signature is in neither.
    EXPECT_EQ(draft.enc_structure().value(), sent.enc_structure().value());
    // Only the signature differs from `sent`, so equal structures show that a verifier can rebuild
    // the signed bytes from a record that already carries its signature.
    KivMetadata other_signature = signed_encrypted_metadata();
    other_signature.sig_params->signature = {0x09};
    EXPECT_EQ(KivBinaryFormat::create(Algorithm::MlKem768, other_signature, DATA).sig_structure().value(),
              sent.sig_structure().value());

    // Everything else is in both: each change below alters both structures.
    const std::vector<KivBinaryFormat> changed{
        KivBinaryFormat::create(Algorithm::MlKem1024, signed_encrypted_metadata(), DATA),
        KivBinaryFormat::with_flags(Algorithm::MlKem768, FormatFlags::from_bits(0x04), signed_encrypted_metadata(),
                                    DATA),
        KivBinaryFormat::create(Algorithm::MlKem768, [] {
            KivMetadata m = signed_encrypted_metadata();
            m.custom["to"] = {'e', 'v', 'e'};
            return m;
        }(), DATA),
        KivBinaryFormat::create(Algorithm::MlKem768, [] {
            KivMetadata m = signed_encrypted_metadata();
            m.sig_params->public_key = {0x07};
            return m;
        }(), DATA),
        KivBinaryFormat::create(Algorithm::MlKem768, [] {
            KivMetadata m = signed_encrypted_metadata();
            // Adds a whole section that `sent` does not have, where the two changes before it
            // alter a value in place.
            m.compression_params = CompressionParameters{"zstd", 3, 1, {}};
            return m;
        }(), DATA),
    };
    // The index printed on failure names the change: 0 the algorithm, 1 the flags, 2 a custom
    // value, 3 the signer's public key, 4 the compression section.
    for (size_t i = 0; i < changed.size(); ++i) {
        EXPECT_NE(changed[i].enc_structure().value(), sent.enc_structure().value()) << i;
        EXPECT_NE(changed[i].sig_structure().value(), sent.sig_structure().value()) << i;
    }
    // The signature covers the tag and the data; the AEAD covers those itself.
    KivMetadata other_tag = signed_encrypted_metadata();
    // The tag is cut from AA BB to AA. The signed text keeps the tag, so the structure changes
    // with it.
    other_tag.enc_params.tag = {0xAA};
    EXPECT_NE(KivBinaryFormat::create(Algorithm::MlKem768, other_tag, DATA).sig_structure().value(),
              sent.sig_structure().value());
    EXPECT_NE(KivBinaryFormat::create(Algorithm::MlKem768, signed_encrypted_metadata(), Bytes{1, 2, 3, 4, 5, 6})
                  .sig_structure()
                  .value(),
              sent.sig_structure().value());
}

// The texts differ in one way each: a trailing space, swapped keys, params left out, an unknown
// key, an escaped letter A, a repeated section, an explicit null, 3.0 for 3, and an empty custom
// section. Such a text would not come back byte for byte when written from the parsed values, so a
// structure made from those values would not cover the bytes received.
TEST(AuthStructures, ExistOnlyForTextsReadAsTheyAreWritten) {
    // Each reads as the worked container's metadata, written differently.
    const std::vector<std::string> other_texts{
        R"({"encryption_params":{"iv":"AQIDBA==","params":{},"tag":""}} )",
        R"({"encryption_params":{"params":{},"iv":"AQIDBA==","tag":""}})",
        R"({"encryption_params":{"iv":"AQIDBA==","tag":""}})",
        R"({"encryption_params":{"iv":"AQIDBA==","params":{},"tag":"","x":1}})",
        R"({"encryption_params":{"iv":"\u0041QIDBA==","params":{},"tag":""}})",
        R"({"encryption_params":{"iv":"AAAA","params":{},"tag":""},"encryption_params":{"iv":"AQIDBA==","params":{},"tag":""}})",
        R"({"encryption_params":{"iv":"AQIDBA==","params":{},"tag":""},"kem_params":null})",
        R"({"compression_params":{"algorithm":"zstd","level":3.0,"original_size":1,"params":{}},"encryption_params":{"iv":"AQIDBA==","params":{},"tag":""}})",
        R"({"custom":{},"encryption_params":{"iv":"AQIDBA==","params":{},"tag":""}})",
    };
    for (const std::string& text : other_texts) {
        // build() works out the lengths and the checksum from the changed text, so the container
        // is sound in all but the form of its metadata.
        const auto record = KivBinaryFormat::from_bytes(with([&](ContainerParts& p) { p.metadata = text; }));
        // Reading accepts these texts; it is the two structures that are refused.
        ASSERT_TRUE(record.ok()) << text << ": " << record.error().message();
        EXPECT_FALSE(record->canonical()) << text;
        EXPECT_EQ(record->enc_structure().error().message(), NOT_CANONICAL) << text;
        EXPECT_EQ(record->sig_structure().error().message(), NOT_CANONICAL) << text;
        // A copy knows it too; the record written again is canonical.
        const KivBinaryFormat copy = *record;
        EXPECT_FALSE(copy.canonical()) << text;
        // to_bytes writes the text anew from the parsed values instead of repeating the one that
        // was read, so the result reads back as canonical.
        const auto rewritten = KivBinaryFormat::from_bytes(record->to_bytes().value());
        EXPECT_TRUE(rewritten->canonical()) << text;
    }
    // Canonical texts the fast reader leaves to the general one are canonical all the same.
    const auto rich = KivBinaryFormat::from_bytes(large_container());
    ASSERT_TRUE(rich.ok());
    EXPECT_TRUE(rich->canonical());
    EXPECT_TRUE(rich->enc_structure().ok());
}

TEST(AuthStructures, AreRefusedForARecordThatCannotBeWritten) {
    // The IV is left empty. create still returns a record, and the fault comes out when a
    // structure is asked for, with the same message from both.
    KivMetadata no_iv;
    const auto record = KivBinaryFormat::create(Algorithm::MlKem768, no_iv, DATA);
    EXPECT_EQ(record.enc_structure().error().message(), "Metadata validation error: Encryption IV cannot be empty");
    EXPECT_EQ(record.sig_structure().error().message(), "Metadata validation error: Encryption IV cannot be empty");
}

// Both structures of a head, the payload appended to the signature's
// prefix, or the error texts; compared with the record's.
void expect_record_structures(const AuthenticatedHead& head, uint64_t data_length, const KivBinaryFormat& record,
                              const std::string& what) {
    const Bytes aad{'k', 0};
    const auto enc = make_enc_structure(head, aad);
    // The prefix takes the payload's length but not its bytes, so it can be made as soon as the
    // head is in, before the payload has arrived.
    auto sig = make_sig_structure_prefix(head, aad, data_length, 0);
    const auto expected_enc = record.enc_structure(aad);
    const auto expected_sig = record.sig_structure(aad);
    ASSERT_EQ(enc.ok(), expected_enc.ok()) << what;
    ASSERT_EQ(sig.ok(), expected_sig.ok()) << what;
    // The records compared here were read successfully, so the one refusal expected is a text that
    // is not canonical, and it must hit both structures.
    if (!enc) {
        EXPECT_EQ(enc.error().message(), NOT_CANONICAL) << what;
        EXPECT_EQ(sig.error().message(), NOT_CANONICAL) << what;
        return;
    }
    EXPECT_EQ(*enc, *expected_enc) << what;
    // Appending the payload to the prefix must give exactly what the record builds in one go.
    sig->insert(sig->end(), record.data().begin(), record.data().end());
    EXPECT_EQ(*sig, *expected_sig) << what;
}

// The streamed head's structures, from when the head is in and after
// finish(), against the record's, whatever the chunks.
TEST(AuthStructures, OfAStreamedHeadAreTheRecords) {
    for (const TestVector& v : test_vectors()) {
        const auto record = KivBinaryFormat::from_bytes(v.bytes);
        // Vectors that the whole-container reader rejects have no record to compare with.
        if (!record) continue;
        for (const size_t chunk : {size_t{1}, size_t{7}, v.bytes.size()}) {
            const std::string what = v.name + " in chunks of " + std::to_string(chunk);
            StreamReader reader(v.bytes.size());
            for (size_t at = 0; at < v.bytes.size(); at += chunk) {
                // Taken before the feed, so that the comparison below runs once, on the piece that
                // completes the head.
                const bool had_head = reader.data_length().has_value();
                // The last piece may be shorter: 117 bytes in sevens are 16 full pieces and one of
                // 5. In the worked container the data length ends at byte 80, inside the twelfth
                // piece, so that piece brings the head together with some payload.
                ASSERT_TRUE(reader.feed(std::span(v.bytes).subspan(at, std::min(chunk, v.bytes.size() - at))).ok());
                const auto head = streamed_head(reader, nullptr);
                // The head must be there exactly when the data length is known, neither a piece
                // earlier nor later.
                ASSERT_EQ(head.has_value(), reader.data_length().has_value()) << what;
                if (!head || had_head) continue;
                // Compared as an optional, so that a verdict not yet reached does not pass for
                // "not canonical".
                EXPECT_EQ(reader.canonical(), std::optional<bool>(v.canonical)) << what;
                expect_record_structures(*head, *reader.data_length(), *record, what);
            }
            auto accepted = reader.finish();
            ASSERT_TRUE(accepted.ok()) << what;
            // After finish() the reader alone no longer gives a head; the accepted result has to
            // be passed along with it.
            EXPECT_FALSE(streamed_head(reader, nullptr).has_value()) << what;
            const auto head = streamed_head(reader, &*accepted);
            ASSERT_TRUE(head.has_value()) << what;
            expect_record_structures(*head, accepted->data_length, *record, what + ", finished");
        }
    }
    // Before the first byte there is neither a verdict on the text nor a head.
    StreamReader nothing_yet(worked().size());
    EXPECT_FALSE(nothing_yet.canonical().has_value());
    EXPECT_FALSE(streamed_head(nothing_yet, nullptr).has_value());
}

}  // namespace
}  // namespace kiv::test
