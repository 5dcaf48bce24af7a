// enc_structure and sig_structure: their bytes laid out by hand (not by the
// library's writers), what each one covers and leaves out, and the refusal
// of every metadata text that is not the canonical text of what it holds.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "format/binary_format.hpp"
#include "format/container_parts.hpp"

namespace kiv::test {
namespace {

const std::string NOT_CANONICAL = "Metadata validation error: Metadata is not in canonical form";

// lp("KIV-v1 ...") || lp(header || text) || lp(aad), independently of the library.
Bytes expected_structure(std::string_view context, uint16_t algorithm_id, uint8_t flags, std::string_view text,
                         std::span<const uint8_t> aad) {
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
    const std::string sig_text = R"({"custom":{"to":"Ym9i"},"encryption_params":{"iv":"AQIDBA==","params":{},"tag":"qrs="},)"
                                 R"("signature_params":{"params":{},"public_key":"AQ==","signature":""}})";
    const std::vector<Bytes> aads{{}, {'o', 'b', 'j'}, {0x00, 0x1B, 0xFF}};
    for (const Bytes& aad : aads) {
        EXPECT_EQ(record.enc_structure(aad).value(), expected_structure("KIV-v1 Encrypt", 0x0801, 0x84, enc_text, aad));
        Bytes sig = expected_structure("KIV-v1 Signature", 0x0801, 0x84, sig_text, aad);
        ByteWriter(sig).u64le(DATA.size()).bytes(DATA);
        EXPECT_EQ(record.sig_structure(aad).value(), sig);
    }
}

TEST(AuthStructures, LetTheSenderAuthenticateBeforeItHasTheTagOrSignature) {
    KivMetadata before = signed_encrypted_metadata();
    before.enc_params.tag.clear();
    before.sig_params->signature.clear();
    const auto draft = KivBinaryFormat::create(Algorithm::MlKem768, before, {});
    const auto sent = KivBinaryFormat::create(Algorithm::MlKem768, signed_encrypted_metadata(), DATA);
    // Neither the data nor the tag is in enc_structure; the signature is in neither.
    EXPECT_EQ(draft.enc_structure().value(), sent.enc_structure().value());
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
            m.compression_params = CompressionParameters{"zstd", 3, 1, {}};
            return m;
        }(), DATA),
    };
    for (size_t i = 0; i < changed.size(); ++i) {
        EXPECT_NE(changed[i].enc_structure().value(), sent.enc_structure().value()) << i;
        EXPECT_NE(changed[i].sig_structure().value(), sent.sig_structure().value()) << i;
    }
    // The signature covers the tag and the data; the AEAD covers those itself.
    KivMetadata other_tag = signed_encrypted_metadata();
    other_tag.enc_params.tag = {0xAA};
    EXPECT_NE(KivBinaryFormat::create(Algorithm::MlKem768, other_tag, DATA).sig_structure().value(),
              sent.sig_structure().value());
    EXPECT_NE(KivBinaryFormat::create(Algorithm::MlKem768, signed_encrypted_metadata(), Bytes{1, 2, 3, 4, 5, 6})
                  .sig_structure()
                  .value(),
              sent.sig_structure().value());
}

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
        const auto record = KivBinaryFormat::from_bytes(with([&](ContainerParts& p) { p.metadata = text; }));
        ASSERT_TRUE(record.ok()) << text << ": " << record.error().message();
        EXPECT_FALSE(record->canonical()) << text;
        EXPECT_EQ(record->enc_structure().error().message(), NOT_CANONICAL) << text;
        EXPECT_EQ(record->sig_structure().error().message(), NOT_CANONICAL) << text;
        // A copy knows it too; the record written again is canonical.
        const KivBinaryFormat copy = *record;
        EXPECT_FALSE(copy.canonical()) << text;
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
    KivMetadata no_iv;
    const auto record = KivBinaryFormat::create(Algorithm::MlKem768, no_iv, DATA);
    EXPECT_EQ(record.enc_structure().error().message(), "Metadata validation error: Encryption IV cannot be empty");
    EXPECT_EQ(record.sig_structure().error().message(), "Metadata validation error: Encryption IV cannot be empty");
}

}  // namespace
}  // namespace kiv::test
