// The POPHELP reader on arbitrary bytes: open the file, ask every question the
// converter asks, about every topic number from 0 to T + 1 and every index
// entry from 0 to I + 1, and compare the answers with a plain reading of the
// same bytes done here from the file layout. Everything must be released.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz/FuzzScratch.h"
#include "platform/Heap.h"
#include "platform/PString.h"
#include "source/ConstructStatus.h"
#include "source/OphHelpFile.h"

using namespace quombix;
using quombix::fuzz::Fail;

namespace {

// The file as plain bytes, read without any of the reader's code.
struct Model {
  const std::uint8_t* Data;
  std::size_t Size;

  // Little-endian, with no range check of its own, so the caller must know that both bytes lie
  // inside the data.
  std::uint32_t Word(std::size_t at) const { return Data[at] | (Data[at + 1] << 8); }
  // The sum is taken in 64 bits, so a 32-bit offset from the file plus a size cannot wrap round
  // and seem to fit.
  bool Has(std::uint64_t at, std::uint64_t count) const { return at + count <= Size; }

  std::uint32_t T() const { return Word(4); }
  std::uint32_t I() const { return Word(8); }
  std::uint32_t N() const { return Word(10); }
  std::uint64_t NameBlock() const { return 34 + 2ull * T(); }
  // The names and the two-byte index entries come before this table: with T = 3, N = 20 and I = 2
  // the name block starts at 40 and the table at 40 + 20 + 4 = 64.
  std::uint64_t TopicTable() const { return NameBlock() + N() + 2ull * I(); }

  // The decoded name, or "" (with indexed false) when there is no readable one.
  std::string Name(std::uint32_t topic, bool& indexed) const {
    indexed = false;
    if (topic == 0 || topic > T()) return {};
    std::uint32_t offset = Word(34 + 2 * (topic - 1));
    if (offset == 0xFFFF || offset >= N()) return {};
    std::uint8_t lengthByte = Data[NameBlock() + offset];
    // The length is stored inverted in the low seven bits, and the top bit as stored is the index
    // flag: 0xFA gives length 5 and indexed, 0x7A gives length 5 and not indexed.
    std::uint32_t length = static_cast<std::uint8_t>(~lengthByte) & 0x7Fu;
    // A name that runs past the block counts as none, and leaves before the flag is set, so it is
    // not indexed either.
    if (offset + 1 + length > N()) return {};
    indexed = (lengthByte & 0x80) != 0;
    std::string name;
    for (std::uint32_t i = 0; i < length; ++i)
      name.push_back(static_cast<char>(~Data[NameBlock() + offset + 1 + i]));
    return name;
  }

  // What LoadTopic must give: the status and, for 0, the text.
  std::uint16_t Text(std::uint32_t topic, std::string& text) const {
    text.clear();
    if (topic == 0 || topic > T()) return StatusNoText;
    std::uint64_t entry = TopicTable() + 6ull * (topic - 1);
    if (!Has(entry, 6)) return StatusReadClass + 100;
    std::uint32_t offset = Word(entry) | (Word(entry + 2) << 16);
    std::uint32_t size = Word(entry + 4);
    if (offset == 0xFFFFFFFF) return StatusNoText;
    // An empty text is a success whatever its offset, so this comes before the range check.
    if (size == 0) return 0;
    if (!Has(offset, size)) return StatusReadClass + 100;
    int escape = 0;
    std::uint8_t low = 0;
    // Two codes per byte, low half first. Codes 0 to 14 pick a character from the table at byte
    // 18; 15 announces a literal byte in the next two codes, low half first, so 15, 1, 4 gives
    // 0x41. An escape cut off by the end adds nothing.
    for (std::uint32_t i = 0; i < 2 * size; ++i) {
      std::uint8_t byte = Data[offset + i / 2];
      std::uint8_t code = (i % 2 == 0) ? (byte & 0x0F) : (byte >> 4);
      if (escape == 0 && code != 15) {
        text.push_back(static_cast<char>(Data[18 + code]));
      } else if (escape == 0) {
        escape = 1;
      } else if (escape == 1) {
        low = code;
        escape = 2;
      } else {
        text.push_back(static_cast<char>(low | (code << 4)));
        escape = 0;
      }
    }
    // A size of 32768 can already decode to 65536 characters, so the limit is checked on the
    // result.
    if (text.size() > 65535) {
      text.clear();
      return StatusTextTooLong;
    }
    return 0;
  }

  // Looks at the table entry alone: a topic whose text lies outside the file is present, though
  // Text refuses it.
  bool Present(std::uint32_t topic) const {
    if (topic == 0 || topic > T()) return false;
    std::uint64_t entry = TopicTable() + 6ull * (topic - 1);
    if (!Has(entry, 6)) return false;
    return (Word(entry) | (Word(entry + 2) << 16)) != 0xFFFFFFFF;
  }
};

void Exercise(OphHelpFile& file, const Model& model) {
  FUZZ_CHECK(file.TopicCount() == model.T());
  FUZZ_CHECK(file.IndexCount() == model.I());
  FUZZ_CHECK(file.TextWidth() == model.Data[14]);
  FUZZ_CHECK(std::memcmp(file.Header, model.Data, OphHelpFile::HeaderSize) == 0);

  std::string expected;
  // With T = 65535 the last number wraps to topic 0 for the reader, while the model sees 65536;
  // both are out of range, so the answers still agree.
  for (std::uint32_t t = 0; t <= model.T() + 1; ++t) {
    auto topic = static_cast<std::uint16_t>(t);
    FUZZ_CHECK(file.TopicPresent(topic) == model.Present(t));

    bool indexed = false;
    std::string name = model.Name(t, indexed);
    PString got;
    FUZZ_CHECK(file.TopicName(topic, got) == 0);
    FUZZ_CHECK(got.view() == name);
    FUZZ_CHECK(file.TopicIndexed(topic) == indexed);

    const bool loadable = file.TopicLoadable(topic);
    std::uint16_t status = file.LoadTopic(topic);
    FUZZ_CHECK(loadable == (status == 0));
    FUZZ_CHECK(status == model.Text(t, expected));
    // Text leaves the string empty on every failure, so a failed load must also leave the reader
    // with length 0.
    FUZZ_CHECK(file.TextLength() == expected.size());
    FUZZ_CHECK(std::memcmp(file.TopicText(), expected.data(), expected.size()) == 0);
  }

  for (std::uint32_t k = 0; k <= model.I() + 1; ++k) {
    auto entry = static_cast<std::uint16_t>(k);
    // Entries count from 1; one outside the index must give topic 0, which has an empty name.
    std::uint32_t topic = (k == 0 || k > model.I()) ? 0 : model.Word(model.NameBlock() + model.N() + 2 * (k - 1));
    FUZZ_CHECK(file.IndexEntryTopic(entry) == topic);
    bool indexed = false;
    FUZZ_CHECK(file.IndexEntryName(entry).view() == model.Name(topic, indexed));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string path = quombix::fuzz::WriteScratchFile("INPUT.HLP", data, size);
  const std::size_t liveBefore = platform::HeapStatistics().LiveBlocks;
  const Model model{data, size};

  // A value that neither outcome below accepts, so Create has to set the status itself.
  ConstructStatus = 0xFFFF;
  OphHelpFile* file = OphHelpFile::Create(PString(path));
  if (file == nullptr) {
    FUZZ_CHECK(ConstructStatus != 0);
    bool oph = size >= 4 && std::memcmp(data, "OPH1", 4) == 0;
    if (size < OphHelpFile::HeaderSize) {
      FUZZ_CHECK(ConstructStatus == 100);
    } else if (!oph) {
      FUZZ_CHECK(ConstructStatus == StatusNotOph);
    } else {
      // Only a table that does not fit in the file refuses an OPH1 header.
      FUZZ_CHECK(ConstructStatus == 100);
      FUZZ_CHECK(!model.Has(34, model.TopicTable() - 34));
    }
  } else {
    FUZZ_CHECK(ConstructStatus == 0);
    // The topic table may still be cut short, which is why Text and Present check each entry; Name
    // relies on this check for its reads.
    FUZZ_CHECK(model.Has(0, model.TopicTable()));
    Exercise(*file, model);
    delete file;
  }
  if (platform::HeapStatistics().LiveBlocks != liveBefore) Fail("reader left heap blocks behind");
  return 0;
}
