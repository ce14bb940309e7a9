// Plain meanings put before the tools' own error lines.
#include "media/plain_reason.h"

#include <gtest/gtest.h>

namespace mediasplit {
namespace {

// Runs plain_reason over a table of tool outputs and compares the whole returned string. A known
// failure gets a Chinese meaning, a colon and the tool's own words; unknown text comes back
// unchanged.
TEST(PlainReason, SaysWhatTheToolsTextMeansAndKeepsIt) {
  const struct {
    // The same text can mean different things per task: "Permission denied" is a missing write
    // permission for WriteMedia but unreadable media for ReadMedia, while a full disk reads alike
    // for both.
    ChildTask task;
    const char* child;
    // After the meaning comes only the last non-blank line of the child's text, without its
    // bracketed prefix: "[mov,mp4 @ 0x1f] moov atom not found" followed by two newlines ends as
    // "moov atom not found".
    const char* plain;
  } cases[] = {
      {ChildTask::ReadMedia, "x.mp3: Invalid data found when processing input",
       "无法读取媒体信息（文件可能损坏或不是音视频文件）: x.mp3: Invalid data found when "
       "processing input"},
      {ChildTask::ReadMedia,
       "[mp3 @ 0x55dda65a23c0] Failed to read frame size: Could not seek to 1026.\n"
       "/in/x.mp3: Invalid argument\n",
       "无法读取媒体信息（文件可能损坏或不是音视频文件）: /in/x.mp3: Invalid argument"},
      {ChildTask::ReadMedia, "[mov,mp4 @ 0x1f] moov atom not found\n\n",
       "无法读取媒体信息（文件可能损坏或不是音视频文件）: moov atom not found"},
      {ChildTask::ReadMedia, "ffprobe 返回非零",
       "无法读取媒体信息（文件可能损坏或不是音视频文件）: ffprobe 返回非零"},
      {ChildTask::WriteMedia, "Error writing trailer of o.mp3: No space left on device\n",
       "磁盘空间不足: Error writing trailer of o.mp3: No space left on device"},
      {ChildTask::ReadMedia, "o.wav: No space left on device",
       "磁盘空间不足: o.wav: No space left on device"},
      {ChildTask::WriteMedia, "/out/o.mp3: Permission denied",
       "没有写入权限: /out/o.mp3: Permission denied"},
      {ChildTask::WriteMedia, "o.mp3: Read-only file system",
       "没有写入权限: o.mp3: Read-only file system"},
      // Reading a file one may not read is no write permission.
      {ChildTask::ReadMedia, "a.mp3: Permission denied",
       "无法读取媒体信息（文件可能损坏或不是音视频文件）: a.mp3: Permission denied"},
      // Nothing known: the tool's text as it is.
      {ChildTask::WriteMedia, "Conversion failed!", "Conversion failed!"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(plain_reason(c.task, QString::fromUtf8(c.child)), QString::fromUtf8(c.plain))
        << c.child;
  }
}

}  // namespace
}  // namespace mediasplit
