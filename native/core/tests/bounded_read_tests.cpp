// What read_limited decides on: the bytes the reads return, never the size the file reports,
// and never asking for more than limit + 1 bytes.
#include <gtest/gtest.h>

#include <cstring>

#include "../src/file_rules.h"
#include "file_test_support.h"

namespace velinor::files {
namespace {

// A regular file that reports `reported` bytes but holds `actual` bytes of "a", and keeps
// the largest total a read could have reached: what was served plus what the call asked for.
class MisreportingFile : public platform::File {
 public:
  // `reach` refers to the test's own counter, so it can still be read after the file object is
  // gone.
  MisreportingFile(std::uint64_t reported, std::uint64_t actual, std::uint64_t& reach)
      : reported_(reported), left_(actual), reach_(reach) {}
  platform::FsResult<platform::FileStatus> status() override {
    // The size that `status` reports is `reported_` and is unrelated to what the reads serve; the
    // mode is 0644.
    return platform::FileStatus{platform::FileKind::regular, reported_, 0644};
  }
  platform::FsResult<std::size_t> read(std::span<char> buffer) override {
    // Records what was already served plus this request before serving. After 10 bytes, a
    // 4096-byte request records 4106.
    reach_ = std::max<std::uint64_t>(reach_, served_ + buffer.size());
    // Each read serves at most what is left. Once `left_` reaches 0, reads return 0 as end of
    // file; with `UINT64_MAX` that never happens in practice.
    const std::size_t count =
        static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), left_));
    std::memset(buffer.data(), 'a', count);
    left_ -= count;
    served_ += count;
    return count;
  }
  // Every write-side operation succeeds without doing anything, since only reading is under test.
  platform::FsResult<void> write_all(std::string_view) override { return {}; }
  platform::FsResult<void> sync() override { return {}; }
  platform::FsResult<void> set_permissions(std::uint32_t) override { return {}; }
  platform::FsResult<void> set_owner(std::uint32_t, std::uint32_t) override { return {}; }
  platform::FsResult<bool> try_lock() override { return true; }

 private:
  std::uint64_t reported_;
  std::uint64_t left_;
  std::uint64_t served_ = 0;
  std::uint64_t& reach_;
};

/// The regular file `name` of the tree's root as a confined object, whether it exists or not.
Confined file_in(platform::FileSystem& file_system, const testing::TempTree& tree,
                 const std::string& name) {
  // Builds the `Confined` value directly instead of opening it, so a file that does not exist can
  // still be passed in. Its kind is always regular.
  return Confined{tree.path(name), *file_system.open_root(tree.root()), name,
                  platform::FileStatus{platform::FileKind::regular}};
}

/// What `relative` of the tree names, opened as the file commands open it.
Confined opened(platform::FileSystem& file_system, const testing::TempTree& tree,
                const std::string& relative) {
  // Dereferences the result without a check, so it is only used on paths that `open_confined`
  // accepts.
  return *open_confined(file_system, tree.root(), tree.path(relative));
}

TEST(ReadLimited, JudgesWhatWasReadAndNeverAsksForMore) {
  // 3 MiB, the limit the expected "too large" text names.
  constexpr std::uint64_t limit = 3 * 1'048'576;
  const struct {
    const char* name;
    std::uint64_t reported;
    std::uint64_t actual;
    bool too_large;
  } cases[] = {
      {"grew while read", 10, limit + 1, true},
      {"grew to exactly the limit", 0, limit, false},
      {"shrank while read", limit + 500, 100, false},
      {"reports more than the limit but holds less", limit * 4, limit, false},
      {"endless", 0, UINT64_MAX, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::uint64_t reach = 0;
    testing::TempTree tree;
    testing::HookedFileSystem file_system;
    // Every open for reading returns a `MisreportingFile`, so `read_limited` sees the reported
    // size but only the bytes the reads serve.
    file_system.open_for_reading_instead = [&](const std::string&) {
      return platform::FsResult<std::unique_ptr<platform::File>>(
          std::make_unique<MisreportingFile>(c.reported, c.actual, reach));
    };
    // "x.md" never has to exist, because the hook replaces the open.
    const auto bytes = read_limited(file_in(file_system, tree, "x.md"), limit);
    if (c.too_large) {
      ASSERT_FALSE(bytes.has_value());
      EXPECT_EQ(bytes.error(), "Este arquivo excede o limite de 3 MiB.");
    } else {
      ASSERT_TRUE(bytes.has_value()) << bytes.error();
      EXPECT_EQ(bytes->size(), c.actual);
    }
    // One byte past the limit is enough to tell that the file is too large, so the total asked for
    // may not exceed limit + 1.
    EXPECT_LE(reach, limit + 1) << "a read asked beyond limit + 1 bytes in total";
  }
}

TEST(ReadBounded, ReusesAFittingBufferButNeverItsBytes) {
  testing::TempTree tree;
  platform::PosixFileSystem file_system;
  tree.file("small.md", "abc");
  tree.file("fitting.md", std::string(600, 'f'));
  const Confined small = opened(file_system, tree, "small.md");
  const Confined fitting = opened(file_system, tree, "fitting.md");

  // 900 bytes of capacity is enough for the 600-byte file, so the buffer can be reused.
  std::string buffer(900, 'z');
  // Keeps the buffer's address to check that the result lives in the same memory.
  const char* const memory = buffer.data();
  auto bytes = read_bounded(fitting, document_size_limit, std::move(buffer));
  ASSERT_TRUE(bytes.has_value());
  EXPECT_EQ(*bytes, std::string(600, 'f'));
  EXPECT_EQ(bytes->data(), memory) << "the buffer's memory was not used";

  // Far too large for the file: the bytes go out in memory of their own size.
  bytes = read_bounded(small, document_size_limit, std::move(*bytes));
  ASSERT_TRUE(bytes.has_value());
  EXPECT_EQ(*bytes, "abc");
  // A capacity under 600 shows that the 600-byte buffer passed in was not kept for a 3-byte
  // result.
  EXPECT_LT(bytes->capacity(), 600u);
}

TEST(SameAsFile, ComparesEveryByteAndFailsAsTheBoundedRead) {
  testing::TempTree tree;
  platform::PosixFileSystem file_system;
  // Longer than the comparison's piece, so that differences on either side of a piece
  // boundary and in the last, partial piece are seen.
  std::string big(600 * 1024, 'x');
  // Sets every 97th byte to a letter that depends on its position, so the content is not one
  // repeated byte and a comparison against the wrong offset would not pass.
  for (std::size_t i = 0; i < big.size(); i += 97) big[i] = static_cast<char>('a' + i % 26);
  // Copies `big` and puts a '#' at one position; `big` contains only 'x' and lowercase letters, so
  // the copy always differs there.
  const auto changed_at = [&](std::size_t at) {
    std::string other = big;
    other[at] = '#';
    return other;
  };
  const struct {
    const char* name;
    std::string on_disk;
    std::string expected;
    bool same;
  } cases[] = {
      {"both empty", "", "", true},
      {"same short text", "abc\n", "abc\n", true},
      {"same across pieces", big, big, true},
      {"first byte changed", changed_at(0), big, false},
      {"changed in the second piece", changed_at(300 * 1024), big, false},
      {"last byte changed", changed_at(big.size() - 1), big, false},
      {"shorter on disk", big.substr(0, big.size() - 1), big, false},
      {"longer on disk", big + "y", big, false},
      {"emptied on disk", "", "abc", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Rewrites a.md for each case, so every comparison sees only that case's bytes.
    tree.file("a.md", c.on_disk);
    const auto same =
        same_as_file(opened(file_system, tree, "a.md"), document_size_limit, c.expected);
    ASSERT_TRUE(same.has_value());
    EXPECT_EQ(*same, c.same);
  }

  tree.file("pasta/x.md");
  // A folder is a failure of kind `not_a_file`, not a "false" answer.
  const auto folder = same_as_file(opened(file_system, tree, "pasta"), document_size_limit, "");
  ASSERT_FALSE(folder.has_value());
  EXPECT_EQ(folder.error().kind, BoundedReadFailure::Kind::not_a_file);
  // A missing file is a file-system failure with the not-found class, again not a "false" answer.
  const auto missing =
      same_as_file(file_in(file_system, tree, "sumiu.md"), document_size_limit, "");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().kind, BoundedReadFailure::Kind::file_system);
  EXPECT_EQ(missing.error().error.failure_class, platform::FailureClass::not_found);

  // A file that grew past the limit is too large, not merely different, and is never read
  // further than the limit allows.
  constexpr std::uint64_t limit = 3 * 1'048'576;
  std::uint64_t reach = 0;
  testing::HookedFileSystem endless;
  endless.open_for_reading_instead = [&](const std::string&) {
    return platform::FsResult<std::unique_ptr<platform::File>>(
        std::make_unique<MisreportingFile>(10, UINT64_MAX, reach));
  };
  // The first byte already differs from "b", yet the result must be `too_large`. So an early
  // difference must not end the read with a plain "different".
  const auto grown = same_as_file(file_in(endless, tree, "x.md"), limit, "b");
  ASSERT_FALSE(grown.has_value());
  EXPECT_EQ(grown.error().kind, BoundedReadFailure::Kind::too_large);
  EXPECT_LE(reach, limit + 1);
}

TEST(ResolveSaveTarget, StricterThanReading) {
  testing::TempTree tree;
  testing::TempTree elsewhere;
  elsewhere.file("fora.md", "x");
  tree.file("ws/a.md", "x");
  tree.file("ws/docs/b.md", "x");
  tree.file("ws/texto.txt", "x");
  // A Markdown name that links to a text file inside the root.
  tree.link("ws/falso.md", "texto.txt");
  // A Markdown name that links to a file outside the root.
  tree.link("ws/fora.md", elsewhere.path("fora.md"));
  // A link inside the root to a Markdown file; a save through it resolves to the file it points
  // to.
  tree.link("ws/atalho.md", "docs/b.md");
  const std::string root = tree.path("ws");
  platform::PosixFileSystem file_system;

  const struct {
    const char* path;
    std::string target;  // relative to the root; empty for a refusal
  } accepted[] = {{"a.md", "a.md"},
                  {"./a.md", "a.md"},
                  {"docs\\b.md", "docs/b.md"},
                  {"atalho.md", "docs/b.md"}};
  // The accepted cases show that "./" is dropped, a backslash becomes a slash and a link resolves
  // to its target.
  for (const auto& c : accepted) {
    SCOPED_TRACE(c.path);
    const auto target = resolve_save_target(file_system, root, c.path);
    ASSERT_TRUE(target.has_value()) << target.error().message;
    EXPECT_EQ(target->path, root + "/" + c.target);
  }

  // Among the refusals: ".." is refused even where it would land back inside the root, as are
  // absolute paths, a colon, non-Markdown files, links to a text file or outside the root, and a
  // folder.
  for (const char* refused : {"", "docs/../a.md", "..", "../ws/a.md", "a.md:x", "/a.md", "\\a.md",
                              "texto.txt", "falso.md", "fora.md", "docs"}) {
    SCOPED_TRACE(refused);
    const auto target = resolve_save_target(file_system, root, refused);
    ASSERT_FALSE(target.has_value());
    EXPECT_EQ(target.error().code, ErrorCode::invalid);
    EXPECT_EQ(target.error().message, "Use um documento Markdown dentro da pasta aberta.");
  }

  // A missing Markdown file is `not_found`, not `invalid`, and gets its own text.
  const auto missing = resolve_save_target(file_system, root, "sumiu.md");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().code, ErrorCode::not_found);
  EXPECT_EQ(missing.error().message,
            "O arquivo foi movido ou removido. Suas alterações continuam no editor.");
}

}  // namespace
}  // namespace velinor::files
