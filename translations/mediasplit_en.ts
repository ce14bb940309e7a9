<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="zh_CN">
<context>
    <name>DeviceOutput</name>
    <message>
        <source>无法打开音频输出设备</source>
        <translation>Cannot open the audio output device</translation>
    </message>
    <message>
        <source>音频输出设备出错</source>
        <translation>The audio output device failed</translation>
    </message>
</context>
<context>
    <name>DndStatus</name>
    <message>
        <source>拖拽不可用</source>
        <translation>Drag and drop unavailable</translation>
    </message>
    <message>
        <source>拖拽可用（</source>
        <translation>Drag and drop available (</translation>
    </message>
    <message>
        <source>）</source>
        <translation>)</translation>
    </message>
    <message>
        <source>：未安装 </source>
        <translation>: not installed: </translation>
    </message>
    <message>
        <source>：</source>
        <translation>: </translation>
    </message>
</context>
<context>
    <name>Engine</name>
    <message>
        <source>错误</source>
        <translation>Error</translation>
    </message>
    <message>
        <source>请先添加或拖入媒体文件/文件夹</source>
        <translation>Add or drop media files or folders first</translation>
    </message>
    <message>
        <source>[字幕] 指定的分割依据文件不存在，改用同名字幕: </source>
        <translation>[subtitles] The chosen cue file does not exist; using the subtitle file of the same name: </translation>
    </message>
    <message>
        <source>预估总片段数: %1</source>
        <translation>Estimated pieces in all: %1</translation>
    </message>
    <message>
        <source>将处理 %1 个文件；示例: %2</source>
        <translation>Files to process: %1; for example: %2</translation>
    </message>
    <message>
        <source>[字幕] 同一个字幕文件用于 %1 个媒体: %2</source>
        <translation>[subtitles] One subtitle file is used for several media (%1): %2</translation>
    </message>
    <message>
        <source>正在处理 %1 个文件</source>
        <translation>Files being processed: %1</translation>
    </message>
    <message>
        <source>启动 %1 个工作线程</source>
        <translation>Worker threads started: %1</translation>
    </message>
    <message>
        <source>文件列表准备失败: %1</source>
        <translation>Preparing the file list failed: %1</translation>
    </message>
    <message>
        <source>[跳过预估失败] %1: %2</source>
        <translation>[estimate failed, skipped] %1: %2</translation>
    </message>
    <message>
        <source>已原样复制: %1</source>
        <translation>Copied as is: %1</translation>
    </message>
    <message>
        <source>已停止: %1（已完成 %2/%3 个片段）</source>
        <translation>Stopped: %1 (pieces done: %2/%3)</translation>
    </message>
    <message>
        <source>成功处理: %1</source>
        <translation>Processed: %1</translation>
    </message>
    <message>
        <source>处理失败 [%1]: %2</source>
        <translation>Failed [%1]: %2</translation>
    </message>
    <message>
        <source>处理完成</source>
        <translation>Done</translation>
    </message>
    <message>
        <source>共 %1 个文件：成功 %2，复制 %3，失败 %4</source>
        <translation>Files: %1; processed %2, copied %3, failed %4</translation>
    </message>
    <message>
        <source>处理完成（失败 %1 个）</source>
        <translation>Done (failed: %1)</translation>
    </message>
    <message>
        <source>没有可打开的输出目录</source>
        <translation>No output folder to open</translation>
    </message>
    <message>
        <source>已打开输出目录: %1</source>
        <translation>Opened the output folder: %1</translation>
    </message>
    <message>
        <source>打开文件夹失败: %1</source>
        <translation>Opening the folder failed: %1</translation>
    </message>
    <message>
        <source>已停止</source>
        <translation>Stopped</translation>
    </message>
    <message>
        <source>用户主动停止处理</source>
        <translation>Stopped by the user</translation>
    </message>
    <message>
        <source>[清单] %1: %2 行</source>
        <translation>[manifest] %1 (rows: %2)</translation>
    </message>
    <message>
        <source>[清单写入失败] %1</source>
        <translation>[manifest not written] %1</translation>
    </message>
    <message>
        <source>符号链接</source>
        <translation>a symbolic link</translation>
    </message>
    <message>
        <source>文件夹</source>
        <translation>a folder</translation>
    </message>
    <message>
        <source>特殊文件</source>
        <translation>a special file</translation>
    </message>
    <message>
        <source>无法锁定输出目录: &apos;%1&apos; 是%2，不是本程序的锁文件，请检查后删除</source>
        <translation>Cannot lock the output folder: &apos;%1&apos; is %2, not a lock file of this program; check it and remove it</translation>
    </message>
    <message>
        <source>ShellExecute 错误 %1</source>
        <translation>ShellExecute error %1</translation>
    </message>
    <message>
        <source>找不到用于打开文件夹的程序: </source>
        <translation>No program found to open folders: </translation>
    </message>
    <message>
        <source>无法启动 %1</source>
        <translation>Cannot start %1</translation>
    </message>
    <message>
        <source>无法创建输出目录 &apos;%1&apos;: %2</source>
        <translation>Cannot create the output folder &apos;%1&apos;: %2</translation>
    </message>
    <message>
        <source>复制失败: </source>
        <translation>Copy failed: </translation>
    </message>
    <message>
        <source>正在分析语音停顿: </source>
        <translation>Analysing the pauses in the speech: </translation>
    </message>
    <message>
        <source>[精确切割] %1: %2 个片段重新编码</source>
        <translation>[exact cuts] %1: pieces re-encoded: %2</translation>
    </message>
    <message>
        <source>[跳过过短片段] %1: %2</source>
        <translation>[piece too short, skipped] %1: %2</translation>
    </message>
    <message>
        <source>源文件不完整：数据在约 %1 秒处结束（文件头声明 %2 秒）</source>
        <translation>The source is incomplete: its data ends at about %1 s (its header says %2 s)</translation>
    </message>
    <message>
        <source>片段没有可解码的内容: </source>
        <translation>Pieces with nothing to decode: </translation>
    </message>
    <message>
        <source>[等待] 输出目录正被另一个进程使用: </source>
        <translation>[waiting] The output folder is in use by another process: </translation>
    </message>
    <message>
        <source>[对齐字幕失败] %1: %2</source>
        <translation>[aligned subtitles failed] %1: %2</translation>
    </message>
    <message>
        <source>[不足固定秒数→原样复制] </source>
        <translation>[shorter than the fixed seconds → copied as is] </translation>
    </message>
    <message>
        <source>%1 个片段切割失败，其余片段已切出: </source>
        <translation>Pieces that failed to cut: %1; the others were cut: </translation>
    </message>
    <message>
        <source>；</source>
        <translation>; </translation>
    </message>
    <message>
        <source>[清单] 替换上次运行的 %1 个片段: %2</source>
        <translation>[manifest] Replacing the pieces of the last run (%1): %2</translation>
    </message>
    <message>
        <source>所有片段都过短，未写出任何片段</source>
        <translation>Every piece is too short; no piece was written</translation>
    </message>
    <message>
        <source>，清单写入失败 %1</source>
        <translation>, manifests not written: %1</translation>
    </message>
</context>
<context>
    <name>FileStates</name>
    <message>
        <source>等待</source>
        <translation>Waiting</translation>
    </message>
    <message>
        <source>处理中 %1/%2</source>
        <translation>Working %1/%2</translation>
    </message>
    <message>
        <source>处理中 %1</source>
        <translation>Working %1</translation>
    </message>
    <message>
        <source>成功</source>
        <translation>Done</translation>
    </message>
    <message>
        <source>复制</source>
        <translation>Copied</translation>
    </message>
    <message>
        <source>失败</source>
        <translation>Failed</translation>
    </message>
    <message>
        <source>已停止</source>
        <translation>Stopped</translation>
    </message>
    <message>
        <source>下次运行</source>
        <translation>Next run</translation>
    </message>
    <message>
        <source>剩余约 %1 分 %2 秒</source>
        <translation>About %1 min %2 s left</translation>
    </message>
</context>
<context>
    <name>Media</name>
    <message>
        <source>程序正在退出，不再启动 </source>
        <translation>The program is quitting; not starting </translation>
    </message>
    <message>
        <source>%1 异常退出（信号 %2）</source>
        <translation>%1 crashed (signal %2)</translation>
    </message>
    <message>
        <source>没有要运行的程序</source>
        <translation>No program to run</translation>
    </message>
    <message>
        <source>%1 已被停止</source>
        <translation>%1 was stopped</translation>
    </message>
    <message>
        <source>%1 无响应（%2 秒），已终止</source>
        <translation>%1 did not respond (%2 s) and was ended</translation>
    </message>
    <message>
        <source>%1 无响应（%2 秒无进度），已终止</source>
        <translation>%1 did not respond (no progress for %2 s) and was ended</translation>
    </message>
    <message>
        <source>%1 结束后仍有它启动的进程在运行，写出的文件不可信，已删除</source>
        <translation>%1 ended while processes it started were still running; what it wrote cannot be trusted and was deleted</translation>
    </message>
    <message>
        <source>找不到 ffmpeg</source>
        <translation>ffmpeg not found</translation>
    </message>
    <message>
        <source>找不到 ffprobe</source>
        <translation>ffprobe not found</translation>
    </message>
    <message>
        <source>无法读取关键帧: </source>
        <translation>Cannot read the key frames: </translation>
    </message>
    <message>
        <source>ffprobe 返回非零</source>
        <translation>ffprobe returned non-zero</translation>
    </message>
    <message>
        <source>时长不是数字: </source>
        <translation>The duration is not a number: </translation>
    </message>
    <message>
        <source>非数字的值</source>
        <translation>a value that is not a number</translation>
    </message>
    <message>
        <source>无法解析有效时长</source>
        <translation>No valid duration could be read</translation>
    </message>
    <message>
        <source>ffmpeg 转 WAV 失败</source>
        <translation>ffmpeg failed to convert to WAV</translation>
    </message>
    <message>
        <source>输出文件无效</source>
        <translation>The output file is invalid</translation>
    </message>
    <message>
        <source>输出文件与源文件相同: </source>
        <translation>The output file is the source file: </translation>
    </message>
    <message>
        <source>方案1(copy+map0)失败</source>
        <translation>Attempt 1 (copy+map0) failed</translation>
    </message>
    <message>
        <source>方案2(copy自动映射)失败</source>
        <translation>Attempt 2 (copy, automatic mapping) failed</translation>
    </message>
    <message>
        <source>方案3(重编码兜底)失败</source>
        <translation>Attempt 3 (re-encoding fallback) failed</translation>
    </message>
    <message>
        <source>；</source>
        <translation>; </translation>
    </message>
    <message>
        <source>重新编码失败: </source>
        <translation>Re-encoding failed: </translation>
    </message>
    <message>
        <source>磁盘空间不足: </source>
        <translation>Not enough disk space: </translation>
    </message>
    <message>
        <source>没有写入权限: </source>
        <translation>No permission to write: </translation>
    </message>
    <message>
        <source>无法读取媒体信息（文件可能损坏或不是音视频文件）: </source>
        <translation>Cannot read the media information (the file may be damaged or not audio or video): </translation>
    </message>
    <message>
        <source>无法写入 &apos;%1&apos;: %2</source>
        <translation>Cannot write &apos;%1&apos;: %2</translation>
    </message>
    <message>
        <source>建议放置：&lt;程序目录&gt;\ffmpeg\bin\ffmpeg.exe 与 ffprobe.exe（或 &lt;程序目录&gt;\ffmpeg\ffmpeg.exe 结构也兼容）</source>
        <translation>Suggested place: &lt;program folder&gt;\ffmpeg\bin\ffmpeg.exe and ffprobe.exe (&lt;program folder&gt;\ffmpeg\ffmpeg.exe works too)</translation>
    </message>
    <message>
        <source>建议放置：&lt;程序目录&gt;/ffmpeg/bin/ffmpeg 与 ffprobe（或 &lt;程序目录&gt;/ffmpeg/ffmpeg 结构也兼容）</source>
        <translation>Suggested place: &lt;program folder&gt;/ffmpeg/bin/ffmpeg and ffprobe (&lt;program folder&gt;/ffmpeg/ffmpeg works too)</translation>
    </message>
    <message>
        <source>未检测到 ffmpeg/ffprobe。</source>
        <translation>ffmpeg/ffprobe not found.</translation>
    </message>
    <message>
        <source>已尝试自动查找：解包目录/ffmpeg(/bin)、同目录 ffmpeg(/bin)、脚本目录 ffmpeg(/bin)、工作目录 ffmpeg(/bin)、旧 ffbin、C:\FFmpeg\bin、环境变量(FFMPEG_DIR/FFMPEG_HOME/FFMPEG_BIN/FFMPEG_PATH)、PATH。</source>
        <translation>Searched: unpacked folder/ffmpeg(/bin), same folder ffmpeg(/bin), script folder ffmpeg(/bin), working folder ffmpeg(/bin), old ffbin, C:\FFmpeg\bin, environment variables (FFMPEG_DIR/FFMPEG_HOME/FFMPEG_BIN/FFMPEG_PATH), PATH.</translation>
    </message>
    <message>
        <source>缺少依赖</source>
        <translation>Missing tools</translation>
    </message>
    <message>
        <source>未知错误</source>
        <translation>Unknown error</translation>
    </message>
</context>
<context>
    <name>Outputs</name>
    <message>
        <source>无法写入对齐字幕 &apos;%1&apos;: %2</source>
        <translation>Cannot write the aligned subtitles &apos;%1&apos;: %2</translation>
    </message>
    <message>
        <source>[对齐字幕] %1 -&gt; %2</source>
        <translation>[aligned subtitles] %1 -&gt; %2</translation>
    </message>
    <message>
        <source>[对齐字幕失败] %1: %2</source>
        <translation>[aligned subtitles failed] %1: %2</translation>
    </message>
    <message>
        <source>无法写入清单 &apos;%1&apos;: %2</source>
        <translation>Cannot write the manifest &apos;%1&apos;: %2</translation>
    </message>
    <message>
        <source>另一个程序正在写入</source>
        <translation>another program is writing it</translation>
    </message>
    <message>
        <source>无法创建锁文件</source>
        <translation>cannot create the lock file</translation>
    </message>
    <message>
        <source>它不是清单文件，且无法另存为 &apos;%1&apos;</source>
        <translation>it is not a manifest and cannot be moved aside to &apos;%1&apos;</translation>
    </message>
    <message>
        <source>[清单] &apos;%1&apos; 不是 CSV 清单，已另存为 &apos;%2&apos;</source>
        <translation>[manifest] &apos;%1&apos; is not a CSV manifest; moved aside to &apos;%2&apos;</translation>
    </message>
</context>
<context>
    <name>Plan</name>
    <message>
        <source>无法将 &apos;%1&apos; 解析为整数</source>
        <translation>Cannot read &apos;%1&apos; as a whole number</translation>
    </message>
    <message>
        <source>无法将 &apos;%1&apos; 解析为数字</source>
        <translation>Cannot read &apos;%1&apos; as a number</translation>
    </message>
    <message>
        <source>最短静音时长必须大于 0 秒: %1</source>
        <translation>The shortest silence must be longer than 0 s: %1</translation>
    </message>
    <message>
        <source>静音阈值必须小于 0 dB: %1</source>
        <translation>The silence threshold must be below 0 dB: %1</translation>
    </message>
    <message>
        <source>最短片段时长不能为负数: %1</source>
        <translation>The shortest piece cannot be negative: %1</translation>
    </message>
    <message>
        <source>没有高于静音阈值的声音，无法按静音分割</source>
        <translation>No sound above the silence threshold; cannot split by silence</translation>
    </message>
    <message>
        <source>[静音分割] %1 共 %2 段</source>
        <translation>[split by silence] %1: pieces: %2</translation>
    </message>
    <message>
        <source>未找到分割依据文件；可手动选择 .txt / .srt / .vtt / .lrc，或将同名文件放到媒体文件旁边</source>
        <translation>No cue file found; choose a .txt / .srt / .vtt / .lrc, or put one of the same name beside the media file</translation>
    </message>
    <message>
        <source>字幕文件没有解析出可用片段</source>
        <translation>The subtitle file gave no usable pieces</translation>
    </message>
    <message>
        <source>字幕时间全部超出媒体时长，无法分割</source>
        <translation>Every subtitle time is past the end of the media; nothing to split</translation>
    </message>
    <message>
        <source>TXT 文件没有可用的非空行</source>
        <translation>The TXT file has no usable non-empty line</translation>
    </message>
    <message>
        <source>[字幕分割-TXT文字对齐]</source>
        <translation>[split by subtitles - TXT aligned by words]</translation>
    </message>
    <message>
        <source>[字幕分割-TXT停顿对齐]</source>
        <translation>[split by subtitles - TXT aligned by pauses]</translation>
    </message>
    <message>
        <source>[字幕分割-直接时间轴]</source>
        <translation>[split by subtitles - timed cues]</translation>
    </message>
    <message>
        <source>%1 %2 使用: %3，共 %4 段</source>
        <translation>%1 %2 uses: %3; pieces: %4</translation>
    </message>
    <message>
        <source>[字幕预估失败] %1: %2</source>
        <translation>[subtitle estimate failed] %1: %2</translation>
    </message>
    <message>
        <source>片段数超过上限 %1，请调整分割参数</source>
        <translation>More pieces than the limit of %1; change the split settings</translation>
    </message>
</context>
<context>
    <name>PlanPreviewRows</name>
    <message>
        <source>序号</source>
        <translation>No.</translation>
    </message>
    <message>
        <source>开始</source>
        <translation>Start</translation>
    </message>
    <message>
        <source>结束</source>
        <translation>End</translation>
    </message>
    <message>
        <source>时长</source>
        <translation>Length</translation>
    </message>
    <message>
        <source>标签</source>
        <translation>Label</translation>
    </message>
    <message>
        <source>输出文件</source>
        <translation>Output file</translation>
    </message>
    <message>
        <source>不足固定秒数→原样复制</source>
        <translation>Shorter than the fixed seconds → copied as is</translation>
    </message>
    <message>
        <source>对齐评分</source>
        <translation>Align score</translation>
    </message>
    <message>
        <source>%1（可能未对齐）</source>
        <translation>%1 (may be misaligned)</translation>
    </message>
</context>
<context>
    <name>Review</name>
    <message>
        <source>找不到 ffmpeg</source>
        <translation>ffmpeg not found</translation>
    </message>
    <message>
        <source>音频输出设备的采样格式无法使用</source>
        <translation>The audio output device&apos;s sample format cannot be used</translation>
    </message>
    <message>
        <source>ffmpeg 解码失败</source>
        <translation>ffmpeg could not decode it</translation>
    </message>
</context>
<context>
    <name>Sources</name>
    <message>
        <source>[跳过无效文件名] </source>
        <translation>[invalid file name, skipped] </translation>
    </message>
    <message>
        <source>[跳过输出目录] </source>
        <translation>[output folder, skipped] </translation>
    </message>
</context>
<context>
    <name>Subtitle</name>
    <message>
        <source>[对齐质量] %1: %2 行可能未对齐（第 %3 行）</source>
        <translation>[alignment quality] %1: lines that may be misaligned: %2 (lines %3)</translation>
    </message>
    <message>
        <source>读取 TXT 失败: </source>
        <translation>Reading the TXT failed: </translation>
    </message>
    <message>
        <source>读取 SRT 失败: </source>
        <translation>Reading the SRT failed: </translation>
    </message>
    <message>
        <source>读取 VTT 失败: </source>
        <translation>Reading the VTT failed: </translation>
    </message>
    <message>
        <source>暂仅支持 .srt / .vtt / .lrc 字幕文件</source>
        <translation>Only .srt / .vtt / .lrc subtitle files are supported</translation>
    </message>
    <message>
        <source>无效 SRT 时间: </source>
        <translation>Invalid SRT time: </translation>
    </message>
    <message>
        <source>无效 VTT 时间: </source>
        <translation>Invalid VTT time: </translation>
    </message>
    <message>
        <source>语音分析没有得到有效时长</source>
        <translation>The speech analysis found no valid duration</translation>
    </message>
    <message>
        <source>语音分析需要 16 位 PCM 音频</source>
        <translation>The speech analysis needs 16-bit PCM audio</translation>
    </message>
    <message>
        <source>语音合成（espeak-ng）无法启动</source>
        <translation>Speech synthesis (espeak-ng) cannot start</translation>
    </message>
    <message>
        <source>语音合成没有这种语言：%1</source>
        <translation>Speech synthesis has no such language: %1</translation>
    </message>
    <message>
        <source>语音合成失败：%1</source>
        <translation>Speech synthesis failed: %1</translation>
    </message>
    <message>
        <source>不是普通文件</source>
        <translation>not a regular file</translation>
    </message>
    <message>
        <source>文件过大（超过 %1 MiB）</source>
        <translation>file too large (over %1 MiB)</translation>
    </message>
    <message>
        <source>本系统不支持 %1 解码</source>
        <translation>this system cannot decode %1</translation>
    </message>
    <message>
        <source>无法按 %1 解码（含无效字节序列）</source>
        <translation>cannot decode as %1 (invalid byte sequences)</translation>
    </message>
    <message>
        <source>；已尝试的编码: </source>
        <translation>; encodings tried: </translation>
    </message>
    <message>
        <source>、</source>
        <translation>, </translation>
    </message>
    <message>
        <source>WAV 文件头损坏：%1</source>
        <translation>Damaged WAV header: %1</translation>
    </message>
    <message>
        <source>无法打开 WAV 文件: %1</source>
        <translation>Cannot open the WAV file: %1</translation>
    </message>
    <message>
        <source>不是 WAV 文件（缺少 RIFF/WAVE 标识）</source>
        <translation>Not a WAV file (no RIFF/WAVE mark)</translation>
    </message>
    <message>
        <source>缺少 data 块</source>
        <translation>no data chunk</translation>
    </message>
    <message>
        <source>缺少 fmt 块</source>
        <translation>no fmt chunk</translation>
    </message>
    <message>
        <source>data 块位于 fmt 块之前</source>
        <translation>the data chunk comes before the fmt chunk</translation>
    </message>
    <message>
        <source>fmt 块不完整</source>
        <translation>incomplete fmt chunk</translation>
    </message>
    <message>
        <source>扩展 fmt 块不完整</source>
        <translation>incomplete extended fmt chunk</translation>
    </message>
    <message>
        <source>不支持的 WAV 编码（仅支持 PCM），格式标记 0x%1</source>
        <translation>Unsupported WAV encoding (PCM only), format tag 0x%1</translation>
    </message>
    <message>
        <source>声道数为 0</source>
        <translation>zero channels</translation>
    </message>
    <message>
        <source>采样位数为 0</source>
        <translation>zero bits per sample</translation>
    </message>
    <message>
        <source>读取 WAV 数据失败: %1</source>
        <translation>Reading the WAV data failed: %1</translation>
    </message>
</context>
<context>
    <name>mediasplit::MainWindow</name>
    <message>
        <source>开始处理</source>
        <translation>Start</translation>
    </message>
    <message>
        <source>停止处理</source>
        <translation>Stop</translation>
    </message>
    <message>
        <source>预览分割…</source>
        <translation>Preview…</translation>
    </message>
    <message>
        <source>恢复默认设置</source>
        <translation>Restore defaults</translation>
    </message>
    <message>
        <source>更多选项…</source>
        <translation>More options…</translation>
    </message>
    <message>
        <source>输出目录</source>
        <translation>Output folder</translation>
    </message>
    <message>
        <source>浏览…</source>
        <translation>Browse…</translation>
    </message>
    <message>
        <source>源媒体文件</source>
        <translation>Source media</translation>
    </message>
    <message>
        <source>添加文件…</source>
        <translation>Add files…</translation>
    </message>
    <message>
        <source>添加文件夹…</source>
        <translation>Add folder…</translation>
    </message>
    <message>
        <source>清空</source>
        <translation>Clear</translation>
    </message>
    <message>
        <source>包含子文件夹</source>
        <translation>Include subfolders</translation>
    </message>
    <message>
        <source>已选择 0 个文件</source>
        <translation>Files selected: 0</translation>
    </message>
    <message>
        <source>提示：可将文件或文件夹直接拖到下方列表中（拖入将覆盖当前列表）</source>
        <translation>Tip: drop files or folders onto the list below (a drop replaces the list)</translation>
    </message>
    <message>
        <source>移除所选</source>
        <translation>Remove selected</translation>
    </message>
    <message>
        <source>分割参数</source>
        <translation>Split settings</translation>
    </message>
    <message>
        <source>按均等份数</source>
        <translation>Equal parts</translation>
    </message>
    <message>
        <source>按固定秒数</source>
        <translation>Fixed seconds</translation>
    </message>
    <message>
        <source>随机秒数</source>
        <translation>Random seconds</translation>
    </message>
    <message>
        <source>按字幕分割</source>
        <translation>By subtitles</translation>
    </message>
    <message>
        <source>按静音分割</source>
        <translation>By silence</translation>
    </message>
    <message>
        <source>份数:</source>
        <translation>Parts:</translation>
    </message>
    <message>
        <source>每段秒数:</source>
        <translation>Seconds:</translation>
    </message>
    <message>
        <source>随机范围:</source>
        <translation>Range:</translation>
    </message>
    <message>
        <source> 秒</source>
        <translation> s</translation>
    </message>
    <message>
        <source>至少这么长的静音处切开（秒）</source>
        <translation>Cut in silences at least this long (seconds)</translation>
    </message>
    <message>
        <source>低于此音量算作静音（dBFS）</source>
        <translation>Quieter than this counts as silence (dBFS)</translation>
    </message>
    <message>
        <source>更短的片段并入相邻片段（秒）</source>
        <translation>Shorter pieces join their neighbour (seconds)</translation>
    </message>
    <message>
        <source>静音≥</source>
        <translation>Silence≥</translation>
    </message>
    <message>
        <source>秒</source>
        <translation>s</translation>
    </message>
    <message>
        <source>阈值</source>
        <translation>Level</translation>
    </message>
    <message>
        <source>片段≥</source>
        <translation>Piece≥</translation>
    </message>
    <message>
        <source>保留最后不足时长的片段</source>
        <translation>Keep the short last piece</translation>
    </message>
    <message>
        <source>按固定秒数时：仅输出首段（其余丢弃）</source>
        <translation>First piece only (drop the rest)</translation>
    </message>
    <message>
        <source>分割依据文件:</source>
        <translation>Cue file:</translation>
    </message>
    <message>
        <source>按字幕分割可选择 .txt / .srt / .vtt / .lrc；TXT 会先按停顿自动对齐，再分割</source>
        <translation>By subtitles takes a .txt / .srt / .vtt / .lrc; a TXT is first aligned to the pauses, then split</translation>
    </message>
    <message>
        <source>线程与行为</source>
        <translation>Threads and behaviour</translation>
    </message>
    <message>
        <source>线程数:</source>
        <translation>Threads:</translation>
    </message>
    <message>
        <source>(CPU核心: %1)</source>
        <translation>(CPU cores: %1)</translation>
    </message>
    <message>
        <source>完成后自动打开输出文件夹</source>
        <translation>Open the output folder when done</translation>
    </message>
    <message>
        <source>处理日志</source>
        <translation>Log</translation>
    </message>
    <message>
        <source>字幕 / TXT 文件 (*.txt *.srt *.vtt *.lrc);;TXT 文件（无时间轴） (*.txt);;字幕文件（带时间轴） (*.srt *.vtt *.lrc);;所有文件 (*.*)</source>
        <translation>Subtitle / TXT files (*.txt *.srt *.vtt *.lrc);;TXT files (untimed) (*.txt);;Subtitle files (timed) (*.srt *.vtt *.lrc);;All files (*.*)</translation>
    </message>
    <message>
        <source>选择字幕 / TXT 文件</source>
        <translation>Choose a subtitle / TXT file</translation>
    </message>
    <message>
        <source>分割后的片段写入此文件夹下的 split_output；可拖入文件夹</source>
        <translation>The pieces go into split_output inside this folder; you can drop a folder here</translation>
    </message>
    <message>
        <source>选择输出目录</source>
        <translation>Choose the output folder</translation>
    </message>
    <message>
        <source>把音视频文件添加到列表 (Ctrl+O)</source>
        <translation>Add audio and video files to the list (Ctrl+O)</translation>
    </message>
    <message>
        <source>把文件夹中的音视频文件添加到列表 (Ctrl+Shift+O)</source>
        <translation>Add the audio and video files of a folder to the list (Ctrl+Shift+O)</translation>
    </message>
    <message>
        <source>清空源媒体文件列表（会先询问）</source>
        <translation>Empty the source list (asks first)</translation>
    </message>
    <message>
        <source>添加或拖入文件夹时也包含其子文件夹中的文件</source>
        <translation>When adding or dropping a folder, take the files of its subfolders too</translation>
    </message>
    <message>
        <source>要处理的文件及其状态；Delete 移除所选，右键有更多操作</source>
        <translation>The files to process and their state; Delete removes the selected ones, right-click for more</translation>
    </message>
    <message>
        <source>把每个文件平均分成指定份数</source>
        <translation>Split each file into the given number of equal parts</translation>
    </message>
    <message>
        <source>按固定秒数把每个文件切成片段</source>
        <translation>Cut each file into pieces of a fixed number of seconds</translation>
    </message>
    <message>
        <source>按随机范围内的秒数切成片段</source>
        <translation>Cut into pieces of a random length within the range</translation>
    </message>
    <message>
        <source>按字幕或 TXT 文本的每一条切成片段</source>
        <translation>Cut one piece per subtitle or TXT line</translation>
    </message>
    <message>
        <source>在足够长的静音中间切开，没有文字的录音也可分割</source>
        <translation>Cut in the middle of long enough silences; works for recordings without text</translation>
    </message>
    <message>
        <source>每个文件分成的份数（整数）</source>
        <translation>Parts per file (a whole number)</translation>
    </message>
    <message>
        <source>每段的秒数（可带小数）</source>
        <translation>Seconds per piece (decimals allowed)</translation>
    </message>
    <message>
        <source>随机片段的最短秒数</source>
        <translation>Shortest random piece, in seconds</translation>
    </message>
    <message>
        <source>随机片段的最长秒数</source>
        <translation>Longest random piece, in seconds</translation>
    </message>
    <message>
        <source>末尾不足一段的部分也输出为片段</source>
        <translation>Also write the shorter rest at the end as a piece</translation>
    </message>
    <message>
        <source>按固定秒数时只输出第一段</source>
        <translation>With fixed seconds, write only the first piece</translation>
    </message>
    <message>
        <source>按字幕分割时使用的 .txt / .srt / .vtt / .lrc 文件；可拖入</source>
        <translation>The .txt / .srt / .vtt / .lrc file to split by; you can drop one here</translation>
    </message>
    <message>
        <source>同时处理的文件数</source>
        <translation>Files processed at the same time</translation>
    </message>
    <message>
        <source>处理完成后用文件管理器打开输出文件夹</source>
        <translation>Open the output folder in the file manager when the run is done</translation>
    </message>
    <message>
        <source>开始处理列表中的文件 (Ctrl+Enter)</source>
        <translation>Process the files of the list (Ctrl+Enter)</translation>
    </message>
    <message>
        <source>停止处理；进行中的片段完成后停止 (Esc)</source>
        <translation>Stop; the pieces being cut are finished first (Esc)</translation>
    </message>
    <message>
        <source>查看所选文件将被分成哪些片段，不写入任何文件 (Ctrl+P)</source>
        <translation>Show the pieces the selected file would be cut into, writing nothing (Ctrl+P)</translation>
    </message>
    <message>
        <source>清单、对齐字幕、片段留白和视频精确切割</source>
        <translation>Manifest, aligned subtitles, padding and exact video cuts</translation>
    </message>
    <message>
        <source>把所有设置恢复为首次启动时的值（会先询问）</source>
        <translation>Set every setting back to its first-start value (asks first)</translation>
    </message>
    <message>
        <source>本次运行已完成的片段比例</source>
        <translation>Share of this run&apos;s pieces done</translation>
    </message>
    <message>
        <source>错误</source>
        <translation>Error</translation>
    </message>
    <message>
        <source>请先添加或拖入媒体文件/文件夹</source>
        <translation>Add or drop media files or folders first</translation>
    </message>
    <message>
        <source>[提示] 运行中添加的 %1 个文件将在下次运行时处理</source>
        <translation>[note] Files added during the run (%1) will be processed by the next run</translation>
    </message>
    <message>
        <source>媒体分割工具</source>
        <translation>Media splitter</translation>
    </message>
    <message>
        <source>处理完成：成功 %1，失败 %2</source>
        <translation>Done: processed %1, failed %2</translation>
    </message>
    <message>
        <source>失败 %1 个文件：</source>
        <translation>Failed files: %1</translation>
    </message>
    <message>
        <source>处理结果</source>
        <translation>Results</translation>
    </message>
    <message>
        <source>媒体分割工具 - </source>
        <translation>Media splitter - </translation>
    </message>
    <message>
        <source>确认关闭</source>
        <translation>Close?</translation>
    </message>
    <message>
        <source>正在处理，关闭将停止当前任务并删除未完成的片段。</source>
        <translation>A run is in progress. Closing stops it and deletes the unfinished pieces.</translation>
    </message>
    <message>
        <source>停止并关闭</source>
        <translation>Stop and close</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>确认恢复默认设置</source>
        <translation>Restore defaults?</translation>
    </message>
    <message>
        <source>将所有设置恢复为首次启动时的值？</source>
        <translation>Set every setting back to its first-start value?</translation>
    </message>
    <message>
        <source>选择音视频文件</source>
        <translation>Choose audio and video files</translation>
    </message>
    <message>
        <source>媒体文件 (*.*)</source>
        <translation>Media files (*.*)</translation>
    </message>
    <message>
        <source>选择文件夹</source>
        <translation>Choose a folder</translation>
    </message>
    <message>
        <source>确认清空</source>
        <translation>Clear the list?</translation>
    </message>
    <message>
        <source>清空源媒体文件列表中的 %1 个文件？</source>
        <translation>Remove every file of the source list (%1)?</translation>
    </message>
    <message>
        <source>已选择 %1 个文件</source>
        <translation>Files selected: %1</translation>
    </message>
    <message>
        <source>正在处理，请在当前任务结束后再按此计划分割</source>
        <translation>A run is in progress; cut by this plan once it has ended</translation>
    </message>
</context>
<context>
    <name>mediasplit::MoreOptionsDialog</name>
    <message>
        <source>更多选项</source>
        <translation>More options</translation>
    </message>
    <message>
        <source>在每个输出目录写入 metadata.csv（每个片段一行：文件名、来源、时间、文本）</source>
        <translation>Write metadata.csv in each output folder (one row per piece: file name, source, times, text)</translation>
    </message>
    <message>
        <source>TXT 对齐结果另存为 &lt;媒体名&gt;.aligned.srt（可校正后作为字幕文件再次分割）</source>
        <translation>Save a TXT&apos;s alignment as &lt;media name&gt;.aligned.srt (correct it, then split by it as subtitles)</translation>
    </message>
    <message>
        <source> 毫秒</source>
        <translation> ms</translation>
    </message>
    <message>
        <source>按字幕分割时，每个片段向前、向后最多延伸这么多，但不会进入相邻片段</source>
        <translation>By subtitles: each piece reaches this far before and after, never into its neighbours</translation>
    </message>
    <message>
        <source>自动（关键帧太远时重新编码）</source>
        <translation>Auto (re-encode when the key frame is too far)</translation>
    </message>
    <message>
        <source>总是（不在关键帧上的片段都重新编码）</source>
        <translation>Always (re-encode every piece not on a key frame)</translation>
    </message>
    <message>
        <source>从不（只做流复制）</source>
        <translation>Never (stream copy only)</translation>
    </message>
    <message>
        <source>片段前后留白:</source>
        <translation>Padding:</translation>
    </message>
    <message>
        <source>视频精确切割:</source>
        <translation>Exact video cuts:</translation>
    </message>
    <message>
        <source>按停顿</source>
        <translation>By pauses</translation>
    </message>
    <message>
        <source>按文字内容</source>
        <translation>By the words spoken</translation>
    </message>
    <message>
        <source>TXT 字幕：按停顿依次分配各行，或按朗读的文字内容找到每一行（较慢，更准确）</source>
        <translation>TXT cue files: hand the lines to the pauses in order, or find each line by the words spoken (slower, more accurate)</translation>
    </message>
    <message>
        <source>对齐方式：</source>
        <translation>Alignment:</translation>
    </message>
</context>
<context>
    <name>mediasplit::PiecePlayer</name>
    <message>
        <source>音频输出无法开始播放</source>
        <translation>The audio output could not start playing</translation>
    </message>
</context>
<context>
    <name>mediasplit::PlanPreviewDialog</name>
    <message>
        <source>预览分割 - </source>
        <translation>Preview - </translation>
    </message>
    <message>
        <source>文件: </source>
        <translation>File: </translation>
    </message>
    <message>
        <source>正在计算分割计划…</source>
        <translation>Working out the plan…</translation>
    </message>
    <message>
        <source>在播放位置分割</source>
        <translation>Split at the play position</translation>
    </message>
    <message>
        <source>与下一段合并</source>
        <translation>Merge with the next</translation>
    </message>
    <message>
        <source>删除此段</source>
        <translation>Delete this piece</translation>
    </message>
    <message>
        <source>保存为字幕…</source>
        <translation>Save as subtitles…</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>撤销</source>
        <translation>Undo</translation>
    </message>
    <message>
        <source>重做</source>
        <translation>Redo</translation>
    </message>
    <message>
        <source>移动边界</source>
        <translation>Move boundary</translation>
    </message>
    <message>
        <source>分割</source>
        <translation>Split</translation>
    </message>
    <message>
        <source>合并</source>
        <translation>Merge</translation>
    </message>
    <message>
        <source>删除</source>
        <translation>Delete</translation>
    </message>
    <message>
        <source>保存为字幕</source>
        <translation>Save as subtitles</translation>
    </message>
    <message>
        <source>SRT 字幕 (*.srt)</source>
        <translation>SRT subtitles (*.srt)</translation>
    </message>
    <message>
        <source>文件已存在，是否替换？
</source>
        <translation>The file exists. Replace it?
</translation>
    </message>
    <message>
        <source>关闭</source>
        <translation>Close</translation>
    </message>
    <message>
        <source>处理失败 [%1]: %2</source>
        <translation>Failed [%1]: %2</translation>
    </message>
    <message>
        <source>时长: %1 秒，共 %2 段，输出目录: %3</source>
        <translation>Length: %1 s; pieces: %2; output folder: %3</translation>
    </message>
    <message>
        <source>
波形: </source>
        <translation>
Waveform: </translation>
    </message>
    <message>
        <source>输入时间</source>
        <translation>Enter a time</translation>
    </message>
    <message>
        <source>
已保存: </source>
        <translation>
Saved: </translation>
    </message>
    <message>
        <source>按此计划分割</source>
        <translation>Cut by this plan</translation>
    </message>
    <message>
        <source>将编辑后的计划保存为字幕，并按它分割此文件</source>
        <translation>Save the edited plan as subtitles and cut this file by it</translation>
    </message>
    <message>
        <source>停止</source>
        <translation>Stop</translation>
    </message>
    <message>
        <source>播放</source>
        <translation>Play</translation>
    </message>
    <message>
        <source>播放所选片段（空格键或双击），再按一次停止</source>
        <translation>Play the selected piece (Space or double click); press again to stop</translation>
    </message>
    <message>
        <source>没有可用的音频输出设备，无法播放</source>
        <translation>No audio output device is available, so nothing can be played</translation>
    </message>
    <message>
        <source>
播放失败: </source>
        <translation>
Playback failed: </translation>
    </message>
</context>
</TS>
