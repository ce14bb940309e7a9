// The cut requests and answers of mediasplit-probe as a worker, without FFmpeg.
#include "probe/cut_request.h"

#include <string>
#include <variant>

#include <gtest/gtest.h>

namespace mediasplit::probe {
namespace {

// Checks the text protocol of the cutting worker in both directions: a JSON line is parsed into a
// request or a refusal reason, and piece outcomes are turned back into one JSON line. The parser
// returns a variant, so each test settles which alternative it holds before reading it.
TEST(CutRequestTest, ReadsAGoodRequest) {
  const auto read = parse_cut_request(
      R"({"cut":"/m/a b.mp3","pieces":[{"target":"/o/.a.tmp.mp3","start":0,"end":2.5},)"
      R"({"target":"/o/.b.tmp.mp3","start":2.5,"end":4}]})");
  // The streamed std::get runs only when the assertion fails; on a good request it would throw, as
  // the variant then holds no string.
  ASSERT_TRUE(std::holds_alternative<CutRequest>(read)) << std::get<std::string>(read);
  const CutRequest& request = std::get<CutRequest>(read);
  EXPECT_EQ(request.source, "/m/a b.mp3");
  ASSERT_EQ(request.pieces.size(), 2u);
  EXPECT_EQ(request.pieces[1].target, "/o/.b.tmp.mp3");
  EXPECT_DOUBLE_EQ(request.pieces[1].start, 2.5);
  EXPECT_DOUBLE_EQ(request.pieces[1].end, 4.0);
}

TEST(CutRequestTest, RefusesWhatItCannotCut) {
  // Reasons are compared word for word, and the order of checks shows: a line lacking a source and
  // having empty pieces is refused for the source. Numbers in quotes are not converted. 1e999
  // overflows a double, so the whole line fails as JSON instead of reaching the range check.
  const struct {
    const char* line;
    const char* reason;
  } cases[] = {
      {"{", "not a JSON object"},
      {"[1,2]", "not a JSON object"},
      {R"({"pieces":[]})", "no source"},
      {R"({"cut":5,"pieces":[]})", "no source"},
      {R"({"cut":"/a.mp3"})", "no pieces"},
      {R"({"cut":"/a.mp3","pieces":[]})", "no pieces"},
      // a relative path could be read as a protocol ("concat:…")
      {R"({"cut":"concat:/a|/b","pieces":[{"target":"/o.mp3","start":0,"end":1}]})",
       "not an absolute path"},
      {R"({"cut":"/a.mp3","pieces":[{"target":"o.mp3","start":0,"end":1}]})",
       "not an absolute path"},
      {R"({"cut":"/a.mp3","pieces":[{"target":"/o.mp3","start":"0","end":1}]})",
       "a piece needs target, start and end"},
      {R"({"cut":"/a.mp3","pieces":[{"target":"/o.mp3","end":1}]})",
       "a piece needs target, start and end"},
      {R"({"cut":"/a.mp3","pieces":[3]})", "a piece is not an object"},
      {R"({"cut":"/a.mp3","pieces":[{"target":"/o.mp3","start":2,"end":2}]})",
       "a piece's range is empty or not finite"},
      {R"({"cut":"/a.mp3","pieces":[{"target":"/o.mp3","start":-1,"end":2}]})",
       "a piece's range is empty or not finite"},
      {R"({"cut":"/a.mp3","pieces":[{"target":"/o.mp3","start":0,"end":1e999}]})",
       "not a JSON object"},
  };
  for (const auto& c : cases) {
    const auto read = parse_cut_request(c.line);
    ASSERT_TRUE(std::holds_alternative<std::string>(read)) << c.line;
    EXPECT_EQ(std::get<std::string>(read), c.reason) << c.line;
  }
}

// A brace inside a path must not turn that path into a request.
TEST(CutRequestTest, OnlyAnObjectIsARequest) {
  EXPECT_TRUE(is_cut_request("{\"cut\":\"/a\"}"));
  EXPECT_FALSE(is_cut_request("/media/{a}.mp3"));
  EXPECT_FALSE(is_cut_request("keyframes:/a.mp4"));
  EXPECT_FALSE(is_cut_request(""));
}

TEST(CutRequestTest, AnswerHasOneEntryPerPieceInOrder) {
  // The values stand for first, duration, packets, bytes and sound, while the JSON lists its keys
  // alphabetically. A missing sound leaves its key out, and a failed piece carries only its error,
  // keeping its place between the others.
  const std::string line = cut_answer_line({{PieceWritten{2.0, 1.5, 58, 24001, std::nullopt}, {}},
                                            {std::nullopt, "No space left on device"},
                                            {PieceWritten{0.0, 2.0, 77, 32044, 1.25}, {}}});
  EXPECT_EQ(line,
            "{\"pieces\":[{\"bytes\":24001,\"duration\":1.5,\"first\":2.0,\"packets\":58},"
            "{\"error\":\"No space left on device\"},"
            "{\"bytes\":32044,\"duration\":2.0,\"first\":0.0,\"packets\":77,\"sound\":1.25}]}\n");
  // A system message that is no UTF-8 still gives one valid line.
  const std::string odd = cut_answer_line({{std::nullopt, "\xff\xfe"}});
  // The first newline must also be the last character, so a reader taking one line per answer is
  // not thrown out of step.
  EXPECT_EQ(odd.find('\n'), odd.size() - 1);
}

}  // namespace
}  // namespace mediasplit::probe
