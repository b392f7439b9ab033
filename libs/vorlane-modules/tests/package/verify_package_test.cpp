/*
 * Checks the whole verification of a package file, from the ZIP container through signature, trust
 * and manifest to the content of each file. Most tests are tables: a row alters a good package
 * description before it is written, or the finished bytes afterwards, and names the expected
 * refusal. Other tests write a package and then change the trust store, the file's size or the
 * file system under it. The store and capabilities belong to the test fixture, so a change to them
 * affects the later checks of the same test.
 */
#include "vorlane_modules/package/verify_package.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sodium.h>
#include <unistd.h>
#include <zip.h>

#include <cerrno>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "package_fixture.hpp"
#include "vorlane_model/fs/file_system.hpp"
#include "vorlane_modules/package/preflight_zip.hpp"
#include "vorlane_testing/fault_file_system.hpp"

namespace vorlane_modules::package {
namespace {

using testing::good_spec;
using vorlane_modules::zip::ZipMethod;
using vorlane_modules_testing::CentralPatch;
using vorlane_modules_testing::PackageSpec;
using vorlane_modules_testing::PayloadFile;

// SHA-256 straight from libsodium, apart from the code under test.
std::string sodium_sha256_hex(const std::string& bytes) {
  unsigned char out[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(out, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (unsigned char byte : out) {
    // The high half goes first, so the byte 0xBA gives 11 and 10, written "ba".
    hex.push_back(kDigits[byte >> 4]);
    hex.push_back(kDigits[byte & 15]);
  }
  return hex;
}

// A spec change and then a change of the written bytes.
using SpecChange = std::function<void(PackageSpec&)>;
using BytesChange = std::function<void(std::string&)>;

// A row with neither change is the good package. A null code expects acceptance, and a null
// message leaves the text unchecked.
struct Row {
  const char* name;
  SpecChange spec = nullptr;
  BytesChange bytes = nullptr;
  const char* code = nullptr;  // none: accepted
  const char* message = nullptr;
};

// Gives each test its own folder, trust store and capabilities, so that a key revoked in one test
// does not reach another.
class VerifyPackageTest : public ::testing::Test {
 protected:
  // Uses one file name for every package, so a later call overwrites the earlier file. The checks
  // are EXPECT because the ASSERT macros need a function that returns nothing.
  std::filesystem::path write(const PackageSpec& spec, const BytesChange& change = nullptr) {
    const auto path = folder_.path() / "module.vlmod";
    EXPECT_TRUE(vorlane_modules_testing::write_package(path, spec));
    if (change) {
      auto bytes = vorlane_modules_testing::read_bytes(path);
      EXPECT_TRUE(bytes);
      change(*bytes);
      EXPECT_TRUE(vorlane_modules_testing::write_bytes(path, *bytes));
    }
    return path;
  }

  // Reads store_ at the time of the call, so a test can apply a new trust document and verify the
  // same file again.
  vorlane_model::error::Result<VerifiedPackage> verify(const std::filesystem::path& path) {
    return verify_package(path, store_, core_);
  }

  // The spec change comes before writing and so goes into the manifest, signature and archive
  // together. The bytes change comes last, when nothing is signed again. A row therefore chooses
  // between a package that was built wrong and one that was altered afterwards.
  void run(const std::vector<Row>& rows) {
    for (const auto& row : rows) {
      SCOPED_TRACE(row.name);
      auto spec = good_spec();
      if (row.spec) row.spec(spec);
      testing::expect_outcome(verify(write(spec, row.bytes)), row.code, row.message);
    }
  }

  vorlane_testing::TestFolder folder_;
  trust::TrustStore store_ = testing::trusted_store();
  testing::CoreCapabilities core_ = testing::capabilities();
};

// Alters the central directory record of the named entry and leaves its local header alone. Only
// the fields set in `change` are meant to differ. If patching fails the test fails, so a row
// cannot rest on an unaltered archive.
BytesChange patch(std::string name, CentralPatch change) {
  return [name = std::move(name), change = std::move(change)](std::string& bytes) {
    ASSERT_TRUE(vorlane_modules_testing::patch_central(bytes, name, change));
  };
}

// Sets a little-endian field of the end record (our writer writes no comment).
BytesChange end_field(std::size_t offset, std::uint32_t value, int width) {
  // Without a comment the end record is the last 22 bytes of the file. end_field(4, 1, 2) thus
  // writes 1 and 0, low byte first, at 18 and 17 bytes from the end, which is the number of this
  // disk.
  return [=](std::string& bytes) {
    for (int i = 0; i < width; ++i) {
      bytes[bytes.size() - 22 + offset + static_cast<std::size_t>(i)] =
          static_cast<char>((value >> (8 * i)) & 0xFF);
    }
  };
}

// Tops the payload up to `count` files, counting the two already there. many_files(4096) adds f2
// to f4095; with module.json and module.sig the archive then has 4,098 entries.
SpecChange many_files(std::size_t count) {
  return [count](PackageSpec& spec) {
    for (std::size_t i = spec.payload.size(); i < count; ++i) {
      spec.payload.push_back({"payload/f" + std::to_string(i), std::to_string(i)});
    }
  };
}

// Applies a change to one payload file, 0 for the panel and 1 for the stylesheet. The index is not
// checked, so it must be one that good_spec fills.
SpecChange on_file(std::size_t index, std::function<void(PayloadFile&)> change) {
  return [index, change = std::move(change)](PackageSpec& spec) { change(spec.payload[index]); };
}

constexpr const char* kInvalid = "module_archive_invalid";
constexpr const char* kOversize = "module_oversize";
constexpr const char* kDamaged = "Повреждён или не поддерживается архив модуля";
constexpr const char* kTypeInvalid = "Модуль содержит ссылку или неподдерживаемые ZIP-метаданные";
constexpr const char* kMetadataTooLarge = "Метаданные модуля слишком велики";

TEST_F(VerifyPackageTest, AcceptsAGoodPackageAndOwnsWhatItProved) {
  const auto spec = good_spec();
  const auto path = write(spec);
  auto verified = verify(path);
  ASSERT_TRUE(verified) << verified.error();
  const auto bytes = vorlane_modules_testing::read_bytes(path);
  ASSERT_TRUE(bytes);
  EXPECT_EQ(verified->manifest_bytes, vorlane_modules_testing::manifest_bytes(spec));
  EXPECT_EQ(verified->signature_bytes, vorlane_modules_testing::release_key().signature_file(
                                           "release", trust::kModuleTag, verified->manifest_bytes));
  EXPECT_EQ(verified->signer, "release");
  EXPECT_EQ(verified->manifest.files.size(), 2U);
  EXPECT_EQ(verified->module_ref.id, spec.manifest.module_id);
  EXPECT_EQ(verified->module_ref.version, spec.manifest.version);
  EXPECT_EQ(verified->module_ref.target, "any");
  // The reference carries the digest of the whole archive file, compared here with one computed by
  // libsodium directly.
  EXPECT_EQ(verified->module_ref.archive_sha256, sodium_sha256_hex(*bytes));
  // Verification reads the file through, yet hands over its descriptor at position 0, so the next
  // user can read from the start without seeking.
  EXPECT_EQ(::lseek(verified->file.get(), 0, SEEK_CUR), 0);
}

TEST_F(VerifyPackageTest, RefusesMalformedArchives) {
  // The end record takes 22 bytes, so keeping the last 21 leaves no room for one, and a single
  // byte after it hides it as well: it must close the file. The two entry counts show the limit
  // from both sides, 4,096 files and the two metadata entries being accepted and one more refused.
  run({
      {"missing module.sig", [](PackageSpec& s) { s.omit_signature = true; }, nullptr, kInvalid,
       kDamaged},
      {"missing module.json", [](PackageSpec& s) { s.omit_manifest = true; }, nullptr, kInvalid,
       kDamaged},
      {"unsupported method", nullptr, patch("payload/style.css", {.method = 12}), kInvalid,
       kDamaged},
      {"encrypted entry", nullptr, patch("payload/style.css", {.flags = 1}), kInvalid, kDamaged},
      {"local header past the directory", nullptr,
       patch("payload/panel.js", {.local_header_offset = 0x7FFFFFFF}), kInvalid, kDamaged},
      {"21 bytes", nullptr, [](std::string& b) { b = b.substr(b.size() - 21); }, kInvalid,
       "Не найден конец ZIP-контейнера"},
      {"stray byte after the end record", nullptr, [](std::string& b) { b += 'x'; }, kInvalid,
       "Не найден конец ZIP-контейнера"},
      {"second disk", nullptr, end_field(4, 1, 2), kInvalid,
       "Неподдерживаемый размер или структура ZIP"},
      {"4,098 entries", many_files(4096)},
      {"4,099 entries", many_files(4097), nullptr, kInvalid,
       "Неподдерживаемый размер или структура ZIP"},
      {"two records of one name",
       [](PackageSpec& s) {
         // The directory now names the panel twice. The message differs from the one verify_files
         // gives for a repeat, so this is caught before the walk over the files.
         s.extra_entries.push_back({{"payload/panel.js"}, "again"});
       },
       nullptr, "module_path_collision", "ZIP содержит повторяющиеся записи"},
  });
}

TEST_F(VerifyPackageTest, BoundsTheMetadataEntries) {
  // Pads module.json with blanks, which JSON allows at its end, to an exact size. The text goes
  // into the spec before the package is written, so the signature covers the padding too and size
  // is the only thing in question.
  const auto padded_manifest = [](std::size_t size) {
    return [size](PackageSpec& s) {
      auto text = vorlane_modules_testing::manifest_bytes(s);
      text.resize(size, ' ');
      s.manifest_bytes = text;
    };
  };
  // Signs the manifest first and pads the finished signature file afterwards. The row with 4,096
  // bytes is accepted, so trailing blanks in module.sig do no harm.
  const auto padded_signature = [](std::size_t size) {
    return [size](PackageSpec& s) {
      auto text =
          s.key->signature_file(s.key_id, s.tag, vorlane_modules_testing::manifest_bytes(s));
      text.resize(size, ' ');
      s.signature_file = text;
    };
  };
  run({
      {"module.json of 1 MiB", padded_manifest(1048576)},
      {"module.json one byte more", padded_manifest(1048577), nullptr, kOversize,
       kMetadataTooLarge},
      {"module.sig of 4,096 bytes", padded_signature(4096)},
      {"module.sig of 4,097 bytes", padded_signature(4097), nullptr, kOversize, kMetadataTooLarge},
  });
}

TEST_F(VerifyPackageTest, RefusesEntriesThatDisagreeWithTheManifest) {
  const std::string other_digest(64, 'a');
  // Rows that add an entry upset the number of entries and stop at the comparison of counts. Rows
  // that put something in the stylesheet's place keep the number right, so that the checks on the
  // single entry must speak. In the patches, the high byte of `made_by` names the system, 0 being
  // MS-DOS, and a Unix mode stands in the upper 16 bits of `external_attributes`.
  run({
      {"extra file",
       [](PackageSpec& s) {
         // Written to the archive but not listed: three payload entries stand against two in the
         // manifest.
         s.extra_entries.push_back({{"payload/extra.js"}, "x"});
       },
       nullptr, "module_file_list_mismatch", "Состав ZIP не соответствует manifest"},
      {"folder entry that upsets the count",
       [](PackageSpec& s) {
         // The mode 040755 marks a folder. It holds no content, yet it counts as an entry, so even
         // a harmless-looking folder record is refused.
         s.extra_entries.push_back({{"payload/", ZipMethod::stored, 040755}, ""});
       },
       nullptr, "module_file_list_mismatch", "Состав ZIP не соответствует manifest"},
      {"unlisted file in a listed file's place",
       on_file(1, [](PayloadFile& f) { f.entry_name = "payload/other.css"; }), nullptr,
       "module_file_list_mismatch", "Лишний файл ZIP"},
      {"name that is not UTF-8",
       on_file(1, [](PayloadFile& f) { f.entry_name = "payload/\xff.css"; }), nullptr,
       "module_path_invalid", "Имя файла не является UTF-8"},
      {"folder entry in a file's place",
       on_file(1,
               [](PayloadFile& f) {
                 // Only the archive's name and mode change; the manifest still lists the
                 // stylesheet. The count is right, and the entry is refused for being a folder.
                 f.entry_name = "payload/";
                 f.mode = 040755;
               }),
       nullptr, "module_file_type_invalid", kTypeInvalid},
      {"symbolic link", on_file(1, [](PayloadFile& f) { f.mode = 0120777; }), nullptr,
       "module_file_type_invalid", kTypeInvalid},
      {"named pipe", on_file(1, [](PayloadFile& f) { f.mode = 0010644; }), nullptr,
       "module_file_type_invalid", kTypeInvalid},
      {"MS-DOS folder", nullptr,
       patch("payload/style.css", {.made_by = 0x0014, .external_attributes = 0x10}),
       "module_file_type_invalid", kTypeInvalid},
      {"symbolic link as module.sig", nullptr,
       patch("module.sig", {.external_attributes = 0120777U << 16}), "module_file_type_invalid",
       kTypeInvalid},
      {"extra field", nullptr,
       patch("payload/style.css", {.extra = std::string("UT\x05\x00\x01\x00\x00\x00\x00", 9)}),
       "module_file_type_invalid", kTypeInvalid},
      {"exec bit set, listed not executable", on_file(1, [](PayloadFile& f) { f.mode = 0100755; }),
       nullptr, "module_executable_invalid", "Executable-флаг не соответствует manifest"},
      {"MS-DOS entry counts as not executable", nullptr,
       patch("payload/style.css", {.made_by = 0x0014, .external_attributes = 0})},
      {"MS-DOS entry listed executable",
       on_file(1, [](PayloadFile& f) { f.listed_executable = true; }),
       patch("payload/style.css", {.made_by = 0x0014, .external_attributes = 0}),
       "module_executable_invalid", "Executable-флаг не соответствует manifest"},
      {"listed size differs", on_file(1, [](PayloadFile& f) { f.listed_bytes = 19; }), nullptr,
       "module_size_mismatch", "Размер файла не соответствует manifest"},
      {"listed digest differs",
       on_file(1, [other_digest](PayloadFile& f) { f.listed_sha256 = other_digest; }), nullptr,
       "module_hash_mismatch", "SHA-256 файла не соответствует manifest"},
  });
}

// What the reader finds wrong in an entry's content is the package's fault,
// never a local I/O one: the person's disk did not fail. The panel's
// 35 bytes are declared as 34 or 36, in the directory and the manifest alike.
TEST_F(VerifyPackageTest, DamageTheReaderFindsIsThePackagesFault) {
  // In the first row the stylesheet is stored, so its text can be found in the archive; the
  // changed letter is reported as a damaged archive and not as a digest mismatch. For the panel,
  // directory and manifest agree on a wrong size, so comparing the two finds nothing. With 34
  // declared, the 35th byte breaks the limit while unpacking; with 36, the content ends one byte
  // early and the outcome has the hash code.
  run({
      {"changed payload byte", nullptr, [](std::string& b) { b[b.find("color: red")] = 'k'; },
       kInvalid, kDamaged},
      {"local header that disagrees with the central one", nullptr,
       patch("payload/panel.js", {.flags = 0x0808}), kInvalid, kDamaged},
      {"deflate content past its declared size",
       on_file(0, [](PayloadFile& f) { f.listed_bytes = f.content.size() - 1; }),
       patch("payload/panel.js", {.uncompressed_size = 34}), kOversize, "Размер модуля превышен"},
      {"deflate content short of its declared size",
       on_file(0, [](PayloadFile& f) { f.listed_bytes = f.content.size() + 1; }),
       patch("payload/panel.js", {.uncompressed_size = 36}), "module_hash_mismatch",
       "SHA-256 файла не соответствует manifest"},
  });
}

TEST_F(VerifyPackageTest, ChecksTheManifestOnlyAfterItsSignature) {
  const auto good_manifest = vorlane_modules_testing::manifest_bytes(good_spec());
  auto other = good_spec();
  // Gives a manifest that is valid in itself but whose bytes differ, so that a signature made over
  // it is genuine and yet does not fit the package.
  other.manifest.version = vorlane_module_contracts::semver::Version::parse("1.5.0").value();
  const auto other_manifest = vorlane_modules_testing::manifest_bytes(other);
  // The rows up to the unknown key fail at the signature. The later ones are signed properly,
  // whatever their content, so they get past it and show what the steps behind it refuse: the
  // JSON, the target, the paths, the entry point, the file count and the digest's form.
  run({
      {"changed module.json, never parsed",
       [good_manifest](PackageSpec& s) {
         // This text cannot be parsed, while the signature is made over the good manifest. The
         // signature code instead of the JSON code shows that nothing is parsed before the
         // signature holds.
         s.manifest_bytes = "{\"not json";
         s.signed_bytes = good_manifest;
       },
       nullptr, "module_signature_invalid", "Подпись модуля не подтверждена"},
      {"signature of another version",
       [other_manifest](PackageSpec& s) { s.signed_bytes = other_manifest; }, nullptr,
       "module_signature_invalid", "Подпись модуля не подтверждена"},
      {"catalog domain tag", [](PackageSpec& s) { s.tag = std::string(trust::kCatalogTag); },
       nullptr, "module_signature_invalid", "Подпись модуля не подтверждена"},
      {"unknown key", [](PackageSpec& s) { s.key_id = "stranger"; }, nullptr, "module_key_unknown",
       "Ключ подписи неизвестен"},
      {"signed JSON that is not a manifest",
       [](PackageSpec& s) { s.manifest_bytes = "{\"a\":1,\"a\":2}"; }, nullptr,
       "module_json_invalid", nullptr},
      {"incompatible target", [](PackageSpec& s) { s.manifest.target = "sparc"; }, nullptr,
       "target_incompatible", nullptr},
      {"path rules pass through", on_file(1, [](PayloadFile& f) { f.path = "Payload/style.css"; }),
       nullptr, "module_path_invalid", "Недопустимый путь внутри модуля"},
      {"entry point missing", [](PackageSpec& s) { s.manifest.entrypoint = "payload/missing.js"; },
       nullptr, "module_entrypoint_missing", "Entrypoint отсутствует в manifest"},
      {"no files",
       [](PackageSpec& s) {
         // Both lists are emptied, so that the archive holds only its metadata entries and the
         // manifest lists nothing. Their counts agree, and the rule that a module needs a file
         // decides.
         s.payload.clear();
         s.manifest.files.clear();
       },
       nullptr, kOversize, "Недопустимое число файлов модуля"},
      {"upper-case digest",
       on_file(0, [](PayloadFile& f) { f.listed_sha256 = std::string(64, 'A'); }), nullptr,
       "module_hash_invalid", "Некорректный SHA-256 файла"},
  });
}

TEST_F(VerifyPackageTest, AsksTheTrustStoreAboutKeysAndArchives) {
  using vorlane_modules_testing::release_entry;
  using vorlane_modules_testing::second_release_key;
  // Signs with the second key under the id "old", which the fixture's own store does not list.
  const auto old_key = [](PackageSpec& s) {
    s.key = &second_release_key();
    s.key_id = "old";
  };
  auto spec = good_spec();
  old_key(spec);
  const auto path = write(spec);

  // Starts from an empty store in place of the fixture's, so that document 1 can introduce "old"
  // as the only key.
  store_ = trust::testing::new_store();
  ASSERT_TRUE(trust::testing::apply(
      store_, trust::testing::document(1, {{"old", release_entry(second_release_key())}})));
  // The package must pass first. Only then does the refusal of the same file further down come
  // from the revocation.
  ASSERT_TRUE(verify(path));
  // Document 2 brings in the release key and revokes "old". Nothing about the file has changed
  // since it was accepted.
  ASSERT_TRUE(trust::testing::apply(
      store_,
      trust::testing::document(
          2, {{"release", release_entry(vorlane_modules_testing::release_key())}}, {"old"})));
  auto revoked = verify(path);
  ASSERT_FALSE(revoked);
  EXPECT_EQ(revoked.error().code, "module_key_revoked");
  EXPECT_EQ(revoked.error().message, "Ключ подписи отозван");

  // Overwrites the earlier package, as both have the same path. This one is signed with the
  // release key, which stays valid, so document 3 can revoke the archive alone.
  const auto good = write(good_spec());
  auto archive = vorlane_modules_testing::read_bytes(good);
  ASSERT_TRUE(archive);
  ASSERT_TRUE(trust::testing::apply(
      store_, trust::testing::document(
                  3, {{"release", release_entry(vorlane_modules_testing::release_key())}}, {},
                  {sodium_sha256_hex(*archive)})));
  auto artefact = verify(good);
  ASSERT_FALSE(artefact);
  EXPECT_EQ(artefact.error().code, "module_artifact_revoked");
  EXPECT_EQ(artefact.error().message, "Этот пакет модуля отозван");
}

TEST_F(VerifyPackageTest, TakesAValidationKeyOnlyWhereTheStoreAllowsIt) {
  store_ = trust::testing::new_store();
  // The second argument of release_entry marks the key as a validation key. The signature itself
  // is correct, so the refusal is about the kind of key.
  ASSERT_TRUE(trust::testing::apply(
      store_, trust::testing::document(
                  1, {{"release", vorlane_modules_testing::release_entry(
                                      vorlane_modules_testing::release_key(), true)}})));
  const auto path = write(good_spec());
  auto refused = verify(path);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code, "validation_key_forbidden");
  EXPECT_EQ(refused.error().message, "Проверочный ключ не разрешён в обычной сборке");
  // Only the store's permission changes here; neither the document nor the package is touched, and
  // the same file is then accepted.
  vorlane_modules_testing::TrustStoreAccess::allow_validation_keys(store_);
  EXPECT_TRUE(verify(path));
}

TEST_F(VerifyPackageTest, AcceptsTheLargestArchiveAndNotOneByteMore) {
  // 256 MiB, counted over the whole archive file and not just its payload.
  constexpr std::uint64_t kLimit = 268435456;
  auto spec = good_spec();
  // With stored metadata the length of module.json in the archive is its plain length. Compressed,
  // it would vary with the digits of the digest and the size, and the probe could not foretell it.
  spec.metadata_method = ZipMethod::stored;
  // A probe with a one-byte file that the manifest lists with a nine-digit
  // size, as the final one has: everything but the content keeps its length.
  spec.payload[1].content = "x";
  spec.payload[1].listed_bytes = 200000000;
  // The probe's file size less its one byte of content is what everything else takes up.
  const auto overhead = std::filesystem::file_size(write(spec)) - 1;
  // The real size is listed again from here on. It also has nine digits, since the limit less the
  // small overhead is still above 200,000,000, so the manifest keeps its length.
  spec.payload[1].listed_bytes.reset();
  spec.payload[1].content.assign(kLimit - overhead, 'z');
  const auto path = write(spec);
  // Guards the arithmetic: if any part changed its length between the probe and this file, the
  // test stops here and does not test the wrong size.
  ASSERT_EQ(std::filesystem::file_size(path), kLimit);
  auto largest = verify(path);
  EXPECT_TRUE(largest) << largest.error();

  {
    // Makes the file 268435457 bytes long. The stray byte would also hide the end record, but the
    // size is reported, so it is checked before the container is read.
    std::ofstream out(path, std::ios::binary | std::ios::app);
    out.put('x');
  }
  auto larger = verify(path);
  ASSERT_FALSE(larger);
  EXPECT_EQ(larger.error().code, kOversize);
  EXPECT_EQ(larger.error().message, "Архив модуля слишком велик");
}

// libzip, not our writer, lays out this package.
TEST_F(VerifyPackageTest, AcceptsAPackageOfAnotherZipWriter) {
  const auto spec = good_spec();
  const auto manifest = vorlane_modules_testing::manifest_bytes(spec);
  const auto signature = spec.key->signature_file("release", trust::kModuleTag, manifest);
  const auto path = folder_.path() / "libzip.vlmod";
  int error = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  ASSERT_NE(archive, nullptr);
  // libzip does not copy the buffer and reads it only in zip_close, so each `content` must live
  // until then; the strings passed below belong to the test itself. The Unix mode goes into the
  // upper 16 bits of the attributes.
  const auto add = [archive](const std::string& name, const std::string& content,
                             std::uint32_t mode, std::int32_t method) {
    zip_source_t* source = zip_source_buffer(archive, content.data(), content.size(), 0);
    const auto index = zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_RAW);
    ASSERT_GE(index, 0);
    ASSERT_EQ(zip_set_file_compression(archive, index, method, 0), 0);
    ASSERT_EQ(zip_file_set_external_attributes(archive, index, 0, ZIP_OPSYS_UNIX, mode << 16), 0);
  };
  // The metadata entries stand between and after the payload, and the methods are mixed, so
  // acceptance does not depend on the order of entries.
  add("payload/style.css", spec.payload[1].content, 0100644, ZIP_CM_STORE);
  add("module.sig", signature, 0100644, ZIP_CM_DEFLATE);
  add("payload/panel.js", spec.payload[0].content, 0100644, ZIP_CM_DEFLATE);
  add("module.json", manifest, 0100644, ZIP_CM_DEFLATE);
  // This is where the package is written. It must come before the time stamp is taken and the file
  // is verified.
  ASSERT_EQ(zip_close(archive), 0);

  const auto before = std::filesystem::last_write_time(path);
  auto verified = verify(path);
  ASSERT_TRUE(verified) << verified.error();
  EXPECT_EQ(verified->manifest_bytes, manifest);
  // It reads only: the folder holds just the package, unchanged.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder_.path()),
                          std::filesystem::directory_iterator()),
            1);
  EXPECT_EQ(std::filesystem::last_write_time(path), before);
}

TEST_F(VerifyPackageTest, PassesFileSystemFailuresOn) {
  // Written before the faulty file system is installed, so that no fault can hit the writing.
  const auto path = write(good_spec());
  vorlane_testing::FaultFileSystem faults;
  // Stays in effect to the end of the test and is undone before `faults` is destroyed, being
  // declared after it.
  vorlane_model::fs::ScopedFileSystem installed(faults);
  // The first open is refused, and the caller gets the permission error itself, not a complaint
  // about the archive.
  faults.fail_call(1, EACCES, vorlane_model::fs::FsCall::open);
  auto denied = verify(path);
  ASSERT_FALSE(denied);
  EXPECT_EQ(denied.error().code, "permission_denied");

  // Each read in turn: a failure before the directory is read makes the
  // archive unreadable, every later one is the I/O error itself.
  std::size_t io_errors = 0;
  // Fails read 1, then read 2 and so on. Once `nth` is greater than the number of reads a
  // verification makes, no fault strikes, the package is accepted and the loop ends.
  for (std::size_t nth = 1;; ++nth) {
    SCOPED_TRACE(nth);
    // Drops the fault of the round before, so that one read alone fails in each round.
    faults.clear_faults();
    faults.fail_call(nth, EIO, vorlane_model::fs::FsCall::read);
    auto result = verify(path);
    if (result) break;
    ASSERT_TRUE(result.error().code == "io_error" ||
                result.error().code == "module_archive_invalid")
        << result.error();
    if (result.error().code == "io_error") ++io_errors;
    // Keeps the loop from running on if verification never succeeds.
    ASSERT_LT(nth, 100U);
  }
  // Needs at least four failing reads reported as I/O errors, so the test cannot pass with nearly
  // all of them turned into a damaged archive.
  EXPECT_GT(io_errors, 3U);
}

}  // namespace
}  // namespace vorlane_modules::package
