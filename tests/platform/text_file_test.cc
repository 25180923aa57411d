#include "platform/text_file.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "support/faulty_os.h"
#include "support/temp_dir.h"

namespace platform {
namespace {

using testing_support::Call;
using testing_support::FaultyOs;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

std::vector<std::string> Pieces(TextReader& reader, size_t max) {
  std::vector<std::string> out;
  std::string piece;
  while (reader.ReadPiece(&piece, max)) out.push_back(piece);
  return out;
}

class TextFileTest : public ::testing::Test {
 protected:
  TextFileTest() : guard_(fake_) {}

  std::vector<std::string> PiecesOf(const std::string& content, size_t max) {
    WriteFile(dir_.Path("in.txt"), content);
    std::optional<TextReader> reader = TextReader::Open(dir_.Path("in.txt"));
    EXPECT_TRUE(reader.has_value());
    if (!reader) return {};
    return Pieces(*reader, max);
  }

  TempDir dir_;
  FaultyOs fake_;
  ScopedOs guard_;
};

TEST_F(TextFileTest, ReadsDosTextInPieces) {
  const std::string long_line(1500, 'x');
  const std::string big_chunk(70000, 'y');
  struct Case {
    const char* name;
    std::string content;
    size_t max;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"empty file", "", 1024, {}},
      {"CR LF lines", "a\r\nbc\r\n", 1024, {"a\n", "bc\n"}},
      {"every CR is dropped", "a\rb\r\r\n\r", 1024, {"ab\n"}},
      {"last line without newline", "a\nlast", 1024, {"a\n", "last"}},
      {"Ctrl-Z ends the file", "one\r\ntwo\x1Athree\n", 1024, {"one\n", "two"}},
      {"Ctrl-Z first",
       "\x1A"
       "after\n",
       1024,
       {}},
      {"a long line comes in pieces of at most max",
       long_line + "\r\n",
       1024,
       {std::string(1024, 'x'), std::string(476, 'x') + "\n"}},
      {"a newline right at max stays in the next piece",
       std::string(4, 'z') + "\n",
       4,
       {"zzzz", "\n"}},
      {"Ctrl-Z beyond the first read",
       big_chunk + "\x1Ajunk\n",
       100000,
       {big_chunk}},
      {"CR LF across a read boundary",
       std::string(65535, 'w') + "\r\nnext\n",
       100000,
       {std::string(65535, 'w') + "\n", "next\n"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(PiecesOf(c.content, c.max), c.expected);
  }
  EXPECT_EQ(fake_.open_descriptors(), 0u);
}

TEST_F(TextFileTest, FailingReadEndsTheFile) {
  std::string content;
  for (int i = 0; i < 700; ++i) content += std::string(99, 'q') + "\n";
  WriteFile(dir_.Path("in.txt"), content);
  struct Case {
    const char* name;
    int failing_read;
    std::string expected;
  };
  const Case cases[] = {
      {"first read fails", 1, ""},
      // The failure is once only: a reader that went on would get more.
      {"second read fails", 2, content.substr(0, 65536)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<TextReader> reader = TextReader::Open(dir_.Path("in.txt"));
    ASSERT_TRUE(reader.has_value());
    fake_.FailNth(Call::kReadAt, c.failing_read, EIO);
    std::string all;
    for (const std::string& piece : Pieces(*reader, 1024)) all += piece;
    EXPECT_EQ(all, c.expected);
  }
}

TEST_F(TextFileTest, MissingFileDoesNotOpen) {
  EXPECT_FALSE(TextReader::Open(dir_.Path("absent.txt")).has_value());
}

TEST_F(TextFileTest, AppenderStoresCrLfAndAppends) {
  const std::string big(100000, 'b');
  struct Case {
    const char* name;
    std::string before;  // "-" for no file
    std::string written;
    std::string expected;
  };
  const Case cases[] = {
      {"created when absent", "-", "a\nb\n", "a\r\nb\r\n"},
      {"appended to existing content", "old\r\n", "new\n\n",
       "old\r\nnew\r\n\r\n"},
      {"text without newline", "-", "tail", "tail"},
      {"more than one buffer", "-", big + "\n" + big, big + "\r\n" + big},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir_.Path("out.log");
    std::remove(path.c_str());
    if (c.before != "-") WriteFile(path, c.before);
    {
      std::optional<TextAppender> log =
          TextAppender::Open(dir_.Path("OUT.LOG"));
      ASSERT_TRUE(log.has_value());
      log->Write(c.written);
    }
    if (c.before == "-") {
      // A new log keeps the spelling it was given.
      EXPECT_EQ(ReadFile(dir_.Path("OUT.LOG")), c.expected);
      std::remove(dir_.Path("OUT.LOG").c_str());
    } else {
      EXPECT_EQ(ReadFile(path), c.expected);
    }
  }
  EXPECT_EQ(fake_.open_descriptors(), 0u);
}

}  // namespace
}  // namespace platform
