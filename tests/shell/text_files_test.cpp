/*
 * Tests the text file reader and writer, the Windows-1252 conversions, and the output file that
 * the writer is built on. A fixture gives each test its own temporary folder, with helpers that
 * put raw bytes into a file there, read them back, or run the reader over them. The reader tests
 * cover how the encoding is chosen from a byte order mark, the three kinds of line end, and a
 * CR/LF pair split across the reader's 64 KiB buffer. The writer tests check the bytes for each
 * encoding and line end, and that the target changes only when the writer ends normally. The
 * TOutputFile tests fill a small tmpfs mount (root only), write through a FIFO, and replace a file
 * behind a symbolic link to check that its mode survives.
 */
#include "shell/text_files.h"

#include "shell/errors.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <sys/mount.h>
#include <sys/stat.h>
#include <thread>

using namespace kelvaro;

namespace {

// Each test gets a fresh QTemporaryDir, which is removed with its contents when the fixture is
// destroyed, so file names can be reused freely between tests.
class TextFiles : public ::testing::Test {
protected:
  QString Path(const QString& AName) const { return FDir.filePath(AName); }

  // The QFile closes when it goes out of scope, so the bytes are on disk before any reader opens
  // the returned full path. The default name means repeated calls overwrite the same file.
  QString WriteBytes(const QByteArray& ABytes, const QString& AName = QStringLiteral("in.txt")) const
  {
    QFile file(Path(AName));
    // EXPECT rather than ASSERT because gtest's ASSERT macros can only be used in functions that
    // return void.
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(ABytes);
    return file.fileName();
  }

  QByteArray ReadBytes(const QString& AName) const
  {
    QFile file(Path(AName));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << AName.toStdString();
    return file.readAll();
  }

  // Goes through a real file, so the reader detects the encoding exactly as it would for any other
  // input.
  QStringList ReadAll(const QByteArray& ABytes) const
  {
    TTextFileReader reader(WriteBytes(ABytes));
    QStringList lines;
    reader.ReadStrings(lines);
    return lines;
  }

  QTemporaryDir FDir;
};

} // namespace

TEST_F(TextFiles, ByteOrderMarkChoosesUtf8OtherwiseWindows1252)
{
  // C3 A4 is "ä" in UTF-8 and "Ã¤" in Windows-1252; 80 is "€" in Windows-1252.
  TTextFileReader withMark(WriteBytes(QByteArray("\xEF\xBB\xBF\xC3\xA4", 5), QStringLiteral("mark.txt")));
  // The mark selects UTF-8 and is not part of the first line, so the five bytes give one character
  // and then the end of the file.
  EXPECT_TRUE(withMark.UTF8());
  EXPECT_EQ(withMark.ReadLine(), QString::fromUtf8("\xC3\xA4"));
  EXPECT_TRUE(withMark.EndOfFile());

  TTextFileReader withoutMark(WriteBytes(QByteArray("\xC3\xA4\x80", 3), QStringLiteral("plain.txt")));
  EXPECT_FALSE(withoutMark.UTF8());
  // Without a mark, each byte becomes one character: three bytes give three characters, written
  // here as the UTF-8 of the expected text.
  EXPECT_EQ(withoutMark.ReadLine(), QString::fromUtf8("\xC3\x83\xC2\xA4\xE2\x82\xAC"));
}

TEST_F(TextFiles, OnlyTheByteOrderMarkHasNoLines)
{
  TTextFileReader reader(WriteBytes(QByteArray("\xEF\xBB\xBF", 3)));
  EXPECT_TRUE(reader.UTF8());
  EXPECT_TRUE(reader.EndOfFile());
  // The list is filled beforehand to show that ReadStrings clears it rather than appending to it.
  QStringList lines{QStringLiteral("left over")};
  reader.ReadStrings(lines);
  EXPECT_TRUE(lines.isEmpty());
}

TEST_F(TextFiles, PartOfAByteOrderMarkIsText)
{
  // EF BB alone: two Windows-1252 characters "ï»".
  EXPECT_EQ(ReadAll(QByteArray("\xEF\xBB", 2)), QStringList{QString::fromUtf8("\xC3\xAF\xC2\xBB")});
}

TEST_F(TextFiles, LinesEndAtCrLfLfOrCr)
{
  struct Case {
    const char* Bytes;
    QStringList Lines;
  };
  // A final line end adds no empty line ("a\r\n" gives one line), while "\r\n" alone gives one
  // empty line and empty input gives none.
  const Case cases[] = {
    {"", {}},
    {"a", {"a"}},
    {"a\r\n", {"a"}},
    {"a\r\nb\nc\rd", {"a", "b", "c", "d"}},
    {"\r\n", {""}},
    {"a\n\nb", {"a", "", "b"}},
    {"a\r\rb", {"a", "", "b"}},
    {"a\n\r", {"a", ""}},       // LF CR is two line ends
    {"a\r\r\n", {"a", ""}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ReadAll(QByteArray(c.Bytes)), c.Lines) << '"' << c.Bytes << '"';
}

TEST_F(TextFiles, CrLfSplitAcrossTheReadBufferIsOneLineEnd)
{
  // The reader takes 64 KiB at a time: the CR is the chunk's last byte, the LF the next one's first.
  const QByteArray longLine(64 * 1024 - 1, 'x');
  const QStringList lines = ReadAll(longLine + "\r\ny\rz");
  ASSERT_EQ(lines.size(), 3);
  EXPECT_EQ(lines[0], QString::fromLatin1(longLine));
  EXPECT_EQ(lines[1], QStringLiteral("y"));
  EXPECT_EQ(lines[2], QStringLiteral("z"));
}

TEST_F(TextFiles, ReadStringsReplacesTheListWithTheRemainingLines)
{
  TTextFileReader reader(WriteBytes("one\r\ntwo\r\nthree\r\n"));
  EXPECT_EQ(reader.ReadLine(), QStringLiteral("one"));
  QStringList lines{QStringLiteral("old")};
  reader.ReadStrings(lines);
  EXPECT_EQ(lines, (QStringList{QStringLiteral("two"), QStringLiteral("three")}));
  EXPECT_TRUE(reader.EndOfFile());
  // After the end, ReadLine returns a null string instead of raising.
  EXPECT_EQ(reader.ReadLine(), QString());
}

TEST_F(TextFiles, OpeningAMissingFileNamesIt)
{
  const QString name = Path(QStringLiteral("missing.txt"));
  try {
    TTextFileReader reader(name);
    FAIL() << "no error";
  } catch (const EInOutError& e) {
    // The message must carry the full path so that the user can tell which file failed.
    EXPECT_TRUE(e.Message().contains(name)) << e.what();
  }
  EXPECT_THROW(TTextFileReader{FDir.path()}, EInOutError); // a folder
}

// Each case decodes a single byte and requires exactly one UTF-16 unit with the listed value.
TEST(Windows1252, UndefinedBytesDecodeToTheirC1Controls)
{
  struct Case {
    uint8_t Byte;
    char16_t Char;
  };
  const Case cases[] = {
    {0x41, u'A'},   {0x80, 0x20AC}, {0x81, 0x0081}, {0x8A, 0x0160}, {0x8D, 0x008D}, {0x8F, 0x008F},
    {0x90, 0x0090}, {0x92, 0x2019}, {0x9D, 0x009D}, {0x9F, 0x0178}, {0xA0, 0x00A0}, {0xFF, 0x00FF},
  };
  for (const Case& c : cases) {
    const QString text = AnsiToString(QByteArray(1, static_cast<char>(c.Byte)));
    ASSERT_EQ(text.size(), 1);
    EXPECT_EQ(text[0].unicode(), c.Char) << int(c.Byte);
  }
}

TEST(Windows1252, EveryByteSurvivesTheRoundTrip)
{
  QByteArray all;
  // All 256 byte values, including those that decode to C1 controls, must map back to the same
  // byte.
  for (int b = 0; b < 256; ++b)
    all.append(static_cast<char>(b));
  EXPECT_EQ(StringToAnsi(AnsiToString(all)), all);
}

TEST(Windows1252, WhatItCannotEncodeBecomesOneQuestionMark)
{
  // U+0080 is a C1 control that 1252 gives no byte; U+3042 is Japanese; U+1F600 needs two
  // UTF-16 units but is one character.
  const QString text = QStringLiteral("a") + QChar(0x0080) + QChar(0x3042) + QString::fromUcs4(U"\U0001F600") +
                       QChar(0x20AC) + QChar(0x00E9);
  EXPECT_EQ(StringToAnsi(text), QByteArray("a???\x80\xE9"));
}

TEST_F(TextFiles, WriterEncodingAndLineEnds)
{
  struct Case {
    bool UTF8;
    TEndOfLine EndOfLine;
    QByteArray Bytes;
  };
  const QString euroE = QChar(0x20AC) + QStringLiteral("e");
  // Each case writes the euro-e line and then an empty string. The empty string still gets its own
  // line end, so every output ends with two line ends.
  const Case cases[] = {
    // EF BB BF | E2 82 AC 65 0D 0A | 0D 0A
    {true, eolDos, QByteArray("\xEF\xBB\xBF\xE2\x82\xAC" "e\r\n\r\n")},
    // 80 65 0D | 0D
    {false, eolMac, QByteArray("\x80" "e\r\r")},
    // 80 65 0A | 0A
    {false, eolUnix, QByteArray("\x80" "e\n\n")},
  };
  for (const Case& c : cases) {
    {
      // The inner scope destroys the writer after Close, before the file is read back.
      TTextFileWriter writer(Path(QStringLiteral("out.txt")), c.UTF8, c.EndOfLine);
      writer.WriteStrings({euroE, QString()});
      writer.Close();
    }
    EXPECT_EQ(ReadBytes(QStringLiteral("out.txt")), c.Bytes) << c.EndOfLine;
  }
}

TEST_F(TextFiles, WrittenLinesReadBack)
{
  const QStringList lines{QString::fromUtf8("Gr\xC3\xBC\xC3\x9F" "e"), QString(), QStringLiteral("[Section]")};
  // The non-ASCII letters can be represented in Windows-1252, so both encodings must round-trip.
  // UTF8() on the reader must match the writer's choice, which shows that the writer writes a byte
  // order mark only for UTF-8.
  for (const bool utf8 : {true, false}) {
    {
      TTextFileWriter writer(Path(QStringLiteral("round.txt")), utf8, eolDos);
      writer.WriteStrings(lines);
    } // the destructor commits
    TTextFileReader reader(Path(QStringLiteral("round.txt")));
    QStringList read;
    reader.ReadStrings(read);
    EXPECT_EQ(reader.UTF8(), utf8);
    EXPECT_EQ(read, lines);
  }
}

TEST_F(TextFiles, WriterReplacesTheFileOnlyWhenComplete)
{
  WriteBytes("old contents", QStringLiteral("keep.txt"));
  try {
    // The writer is destroyed while the exception unwinds. It must discard the new contents and
    // leave neither a changed target nor a temporary file.
    TTextFileWriter writer(Path(QStringLiteral("keep.txt")), true, eolDos);
    writer.WriteLine(QStringLiteral("new contents"));
    throw std::runtime_error("failed half way");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(ReadBytes(QStringLiteral("keep.txt")), QByteArray("old contents"));
  // Listing the folder shows that nothing besides the target was left behind.
  EXPECT_EQ(QDir(FDir.path()).entryList(QDir::Files), QStringList{QStringLiteral("keep.txt")}) << "temporary file left";

  {
    // An ordinary end of scope commits. Without UTF-8 no byte order mark is written, and eolUnix
    // gives a single LF.
    TTextFileWriter writer(Path(QStringLiteral("keep.txt")), false, eolUnix);
    writer.WriteLine(QStringLiteral("new"));
  }
  EXPECT_EQ(ReadBytes(QStringLiteral("keep.txt")), QByteArray("new\n"));
}

TEST_F(TextFiles, WriterThatWasAlreadyUnwindingStillCommits)
{
  // Created inside a destructor that runs during unwinding: its own end is a normal one.
  struct WritesOnDestroy {
    QString Name;
    ~WritesOnDestroy()
    {
      // This writer is constructed and destroyed while an exception is already in flight. It must
      // still commit, so the writer has to tell its own normal end apart from unwinding that began
      // before it existed.
      TTextFileWriter writer(Name, false, eolUnix);
      writer.WriteLine(QStringLiteral("written"));
    }
  };
  try {
    WritesOnDestroy guard{Path(QStringLiteral("late.txt"))};
    throw std::runtime_error("unwinding");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(ReadBytes(QStringLiteral("late.txt")), QByteArray("written\n"));
}

TEST_F(TextFiles, WriterErrors)
{
  // A missing folder fails at construction, not at the first write.
  EXPECT_THROW(TTextFileWriter(Path(QStringLiteral("no/such/folder.txt")), true, eolDos), EInOutError);

  TTextFileWriter writer(Path(QStringLiteral("closed.txt")), true, eolDos);
  writer.Close();
  // Writing after Close is a programming error (EBug), not an I/O error.
  EXPECT_THROW(writer.WriteLine(QStringLiteral("late")), EBug);
  // Close committed the byte order mark alone, because the writer was created for UTF-8.
  EXPECT_EQ(ReadBytes(QStringLiteral("closed.txt")), QByteArray("\xEF\xBB\xBF"));
}

// --- TOutputFile ---

namespace {

// A folder on a file system of 64 KiB of its own, for a disk that runs full. Mounting needs
// root; elsewhere the tests that need it are skipped.
class TSmallDisk {
public:
  // The mount fails without root, and FMounted then stays false so that the destructor does not
  // unmount. The folder is created either way.
  explicit TSmallDisk(const QString& APath) : FPath(QFile::encodeName(APath))
  {
    QDir().mkpath(APath);
    FMounted = ::mount("tmpfs", FPath.constData(), "tmpfs", 0, "size=64k") == 0;
  }
  ~TSmallDisk()
  {
    // MNT_DETACH lets the unmount succeed even while something still holds the mount, so the
    // temporary folder can then be removed.
    if (FMounted)
      ::umount2(FPath.constData(), MNT_DETACH);
  }
  bool Mounted() const { return FMounted; }

private:
  QByteArray FPath;
  bool FMounted = false;
};

} // namespace

TEST_F(TextFiles, FullDiskNamesTheCauseAndKeepsTheOldFile)
{
  // Declared in the test body, the disk is unmounted before the fixture's FDir deletes the folder
  // beneath it.
  TSmallDisk disk(Path(QStringLiteral("small")));
  if (!disk.Mounted())
    GTEST_SKIP() << "cannot mount a small file system here (needs root)";
  const QString fileName = WriteBytes("old", QStringLiteral("small/out.bin"));
  // 200 KiB is more than the 64 KiB file system can hold.
  const QByteArray tooMuch(200 * 1024, 'x');

  // Each attempt must raise EInOutError with exactly this message, which names the target (not a
  // temporary name) and the system's reason. The old contents must remain, and no temporary file
  // may be left.
  const auto expectFullDisk = [&](const std::function<void()>& AWrite) {
    try {
      AWrite();
      ADD_FAILURE() << "no error raised";
    } catch (const EInOutError& e) {
      EXPECT_EQ(e.Message(), QStringLiteral("Cannot write file \"%1\". No space left on device").arg(fileName));
    }
    EXPECT_EQ(ReadBytes(QStringLiteral("small/out.bin")), QByteArray("old"));
    EXPECT_EQ(QDir(Path(QStringLiteral("small"))).entryList(QDir::Files), QStringList{QStringLiteral("out.bin")})
      << "temporary file left";
  };
  expectFullDisk([&] {
    TOutputFile file(fileName);
    file.Write(tooMuch);
    file.Commit();
  });
  // Many small writes: the error comes from a buffer flush or from Commit.
  expectFullDisk([&] {
    TOutputFile file(fileName);
    // 200 writes of 1 KiB each, so the space can run out inside a buffer flush instead of in one
    // large write.
    for (int i = 0; i < 200; ++i)
      file.Write(tooMuch.constData(), 1024);
    file.Commit();
  });
  // Through the text writer, the failure has to surface from WriteLine or Close in the same way.
  expectFullDisk([&] {
    TTextFileWriter writer(fileName, false, eolUnix);
    writer.WriteLine(QString::fromLatin1(tooMuch));
    writer.Close();
  });
}

TEST_F(TextFiles, OutputToAFifoIsWrittenDirectly)
{
  const QString fifo = Path(QStringLiteral("fifo"));
  // Opening a FIFO blocks until the other end is opened. The reader therefore runs on its own
  // thread, and the writer's open below can then complete.
  ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
  QByteArray received;
  std::thread reader([&] {
    QFile file(fifo);
    if (file.open(QIODevice::ReadOnly))
      received = file.readAll();
  });
  {
    TOutputFile file(fifo);
    // A FIFO is written in place: replacing it through a temporary file would swap the pipe for a
    // regular file.
    EXPECT_TRUE(file.Direct());
    file.Write(QByteArray("through the pipe"));
    file.Commit();
  }
  // The join comes after the file's scope, so the writing end is closed and readAll has already
  // seen the end of data.
  reader.join();
  EXPECT_EQ(received, QByteArray("through the pipe"));
  struct stat status {};
  ASSERT_EQ(::stat(QFile::encodeName(fifo).constData(), &status), 0);
  EXPECT_TRUE(S_ISFIFO(status.st_mode)) << "replaced by a regular file";
  // QDir counts a FIFO as a system entry, so the System flag is needed to list it; the list also
  // shows that no temporary file was created beside it.
  EXPECT_EQ(QDir(FDir.path()).entryList(QDir::Files | QDir::System), QStringList{QStringLiteral("fifo")});
}

TEST_F(TextFiles, ReplacedFileKeepsItsModeAndItsSymbolicLink)
{
  const QString target = WriteBytes("old", QStringLiteral("target.txt"));
  ASSERT_TRUE(QFile::setPermissions(target, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup));
  const QString link = Path(QStringLiteral("link.txt"));
  ASSERT_TRUE(QFile::link(target, link));
  {
    // Through the link, the file is not written directly: the new contents are committed in place
    // of the link's target.
    TOutputFile file(link);
    EXPECT_FALSE(file.Direct());
    file.Write(QByteArray("new"));
    file.Commit();
  }
  EXPECT_TRUE(QFileInfo(link).isSymLink());
  EXPECT_EQ(ReadBytes(QStringLiteral("target.txt")), QByteArray("new"));
  struct stat status {};
  ASSERT_EQ(::stat(QFile::encodeName(target).constData(), &status), 0);
  // The replaced target keeps the 0640 mode set above, rather than getting a default one.
  EXPECT_EQ(status.st_mode & 0777, 0640u);

  EXPECT_THROW(TOutputFile(FDir.path()), EInOutError); // a folder
  // Cancel discards everything, and a target that did not exist before is never created.
  TOutputFile dropped(Path(QStringLiteral("dropped.txt")));
  dropped.Write(QByteArray("never"));
  dropped.Cancel();
  EXPECT_FALSE(QFile::exists(Path(QStringLiteral("dropped.txt"))));
}
