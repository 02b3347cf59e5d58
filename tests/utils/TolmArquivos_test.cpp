// Files, INI files, line lists, processes and the text conversion.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "support/TempDir.h"
#include "utils/TolmCharset.h"
#include "utils/TolmDateTime.h"
#include "utils/TolmIniFile.h"
#include "utils/TolmStringList.h"
#include "utils/TolmUtil.h"

using namespace tolm;
using tolm::test::TempDir;

// The third argument chooses between appending and replacing, the fourth adds CR LF after the
// text. Left out, the fourth adds nothing, as the last write shows.
TEST(Files, WriteToFileAppendsOrReplaces) {
  TempDir dir;
  std::string f = dir.File("a.txt");
  WriteToFile(f, "one", false, true);
  WriteToFile(f, "two", true, true);
  EXPECT_EQ(ReadFromFile(f), "one\r\ntwo\r\n");
  WriteToFile(f, "three", false, false);
  EXPECT_EQ(ReadFromFile(f), "three");
  // The explicit length is needed because a plain literal would end at the NUL byte. Five bytes of
  // "three" plus these two make the 7 compared below.
  WriteToFile(f, std::string("\0\xFF", 2), true);
  EXPECT_EQ(ReadFromFile(f), std::string("three\0\xFF", 7));
}

TEST(Files, ErrorsNameTheFile) {
  TempDir dir;
  // The parent folders do not exist and are not created by a write, so opening the file has to
  // fail.
  std::string f = dir.File("no/such/folder/x.txt");
  try {
    WriteToFile(f, "x");
    FAIL();
  } catch (const Exception& e) {
    EXPECT_NE(std::string(e.what()).find(f), std::string::npos);
  }
  EXPECT_THROW(WriteToFile("  ", "x"), Exception);
  EXPECT_THROW(ReadFromFile(f), Exception);
  EXPECT_THROW(WriteFileAtomic(f, "x"), Exception);
  // Unlike the functions above, the copy reports failure through its result and does not throw.
  EXPECT_FALSE(CopyFileTo(f, dir.File("b")));
}

TEST(Files, AtomicReplaceLeavesNoTemporaries) {
  TempDir dir;
  std::string f = dir.File("state.ini");
  WriteFileAtomic(f, "first");
  ::chmod(f.c_str(), 0640);
  // The mode set just before differs from the usual default, so a replacement file created without
  // copying the permissions would be noticed.
  WriteFileAtomic(f, "second");
  EXPECT_EQ(ReadFromFile(f), "second");
  struct stat st {};
  ASSERT_EQ(::stat(f.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);  // permissions kept
  // Counting the entries finds a leftover temporary file whatever its name is.
  int entries = 0;
  for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator(dir.Path())) ++entries;
  EXPECT_EQ(entries, 1);
}

TEST(Files, CopyDirectoriesAndNames) {
  TempDir dir;
  WriteToFile(dir.File("src"), "data");
  EXPECT_TRUE(CopyFileTo(dir.File("src"), dir.File("dst")));
  // With true as third argument an existing destination makes the copy fail; without it the file
  // may be overwritten.
  EXPECT_FALSE(CopyFileTo(dir.File("src"), dir.File("dst"), true));
  EXPECT_EQ(ReadFromFile(dir.File("dst")), "data");
  EXPECT_TRUE(ForceDirectories(dir.File("x/y/z")));
  EXPECT_TRUE(DirectoryExists(dir.File("x/y/z")));
  EXPECT_FALSE(ForceDirectories(dir.File("src/sub")));  // a file is in the way
  EXPECT_EQ(ExtractFilePath("/a/b/c.txt"), "/a/b/");
  EXPECT_EQ(ExtractFileName("/a/b/c.txt"), "c.txt");
  // A dot in a folder name does not start an extension.
  EXPECT_EQ(ExtractFileExt("/a.b/c"), "");
  EXPECT_EQ(ChangeFileExt("/a/c.txt", ".ini"), "/a/c.ini");
  EXPECT_EQ(IncludeTrailingPathDelimiter("/a"), "/a/");
}

TEST(Processes, RunCommandWithoutShell) {
  TempDir dir;
  // A program that writes its arguments, one per line, in its own folder.
  std::string script = dir.File("args.sh");
  WriteToFile(script, "#!/bin/sh\npwd > out.txt\nfor a in \"$@\"; do echo \"$a\" >> out.txt; done\n");
  ::chmod(script.c_str(), 0755);
  // Starts at -1 so that the 0 expected below proves the exit code was filled in.
  int code = -1;
  // Shell syntax stays literal text: no shell ever sees it.
  ASSERT_TRUE(RunCommand(script, " a \"b c\" ; $(touch x) ", true, SW_HIDE, &code));
  EXPECT_EQ(code, 0);
  // Double quotes group "b c" into one argument and are removed; blanks split everything else, so
  // $(touch x) arrives as two pieces. The first line shows that the program ran in its own folder.
  EXPECT_EQ(ReadFromFile(dir.File("out.txt")), dir.Path() + "\na\nb c\n;\n$(touch\nx)\n");
  EXPECT_FALSE(FileExists(dir.File("x")));
  EXPECT_FALSE(RunCommand(dir.File("does-not-exist"), "", true));
  EXPECT_FALSE(RunCommand("   "));
}

TEST(Processes, LoadFunctionTriesSoName) {
  // Starts as a non-null value so that the check below proves a failed load resets the pointer.
  void* p = reinterpret_cast<void*>(1);
  EXPECT_FALSE(LoadFunction("nosuchlib.dll", "f", p));
  EXPECT_EQ(p, nullptr);
  EXPECT_TRUE(LoadFunction("libm.so.6", "cos", p));
  EXPECT_NE(p, nullptr);
  EXPECT_FALSE(LoadFunction("libm.so.6", "no_such_function", p));
  EXPECT_EQ(xBlockInput, nullptr);
}

TEST(Charset, Windows1252RoundTrip) {
  EXPECT_EQ(Utf8ToAnsi("Ação €"), "A\xE7\xE3o \x80");
  EXPECT_EQ(AnsiToUtf8("A\xE7\xE3o \x80"), "Ação €");
  // A character that Windows-1252 does not have becomes a question mark.
  EXPECT_EQ(Utf8ToAnsi("日"), "?");
  EXPECT_EQ(Utf8ToAnsi("caf\xE9"), "caf\xE9");  // already Windows-1252
  // Windows-1252 assigns no character to 0x81, so it maps to the code point of the same number.
  // This is what lets all 256 byte values make the round trip below.
  EXPECT_EQ(AnsiToUtf8("\x81"), "\xC2\x81");
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  std::string utf8 = AnsiToUtf8(all);
  EXPECT_TRUE(IsValidUtf8(utf8));
  EXPECT_EQ(Utf8ToAnsi(utf8), all);
  // An overlong encoding of NUL, which UTF-8 forbids.
  EXPECT_FALSE(IsValidUtf8("\xC0\x80"));
}

TEST(IniFile, ReadsWritesAndSurvivesGarbage) {
  TempDir dir;
  std::string f = dir.File("cfg.ini");
  {
    TIniFile ini(f);
    EXPECT_EQ(ini.ReadString("ECF", "Porta", "COM1"), "COM1");
    ini.WriteString("ECF", "Porta", "/dev/ttyUSB0");
    ini.WriteInteger("ECF", "TimeOut", 3);
    ini.WriteFloat("ECF", "Valor", 1.5);
    ini.WriteBool("ECF", "Ativo", true);
  }
  EXPECT_EQ(ReadFromFile(f).find("Porta=/dev/ttyUSB0") != std::string::npos, true);
  // A new object has to read the file, so the values checked here cannot come from the memory of
  // the one that wrote them.
  TIniFile ini(f);
  EXPECT_EQ(ini.ReadString("ecf", "porta", ""), "/dev/ttyUSB0");  // case-insensitive
  EXPECT_EQ(ini.ReadInteger("ECF", "TimeOut", 0), 3);
  EXPECT_DOUBLE_EQ(ini.ReadFloat("ECF", "Valor", 0), 1.5);
  EXPECT_TRUE(ini.ReadBool("ECF", "Ativo", false));
  // Keys come back in the order they were written. The extra parentheses keep the macro from
  // splitting the list at its commas.
  EXPECT_EQ(ini.ReadSection("ECF"), (std::vector<std::string>{"Porta", "TimeOut", "Valor", "Ativo"}));

  const char garbage[] = "[A]\nx=abc\ny=1.2.3\n\0\xFF garbage\n[B\nz";
  // Taking 1 off sizeof drops the terminating NUL but keeps the one inside the text.
  WriteToFile(f, std::string(garbage, sizeof garbage - 1));
  TIniFile bad(f);
  EXPECT_EQ(bad.ReadInteger("A", "x", 9), 9);
  EXPECT_DOUBLE_EQ(bad.ReadFloat("A", "y", 4), 4);
  EXPECT_FALSE(bad.ReadBool("A", "x", false));
  EXPECT_EQ(bad.ReadInteger("Nope", "k", 5), 5);
}

TEST(IniFile, BatchWritesOnce) {
  TempDir dir;
  std::string f = dir.File("mem.ini");
  TIniFile ini(f);
  {
    // Holds the writes back until the end of this block, then both values reach the file together.
    TIniFile::Batch batch(ini);
    ini.WriteInteger("Memoria", "COO", 10);
    ini.WriteInteger("Memoria", "CCF", 4);
    EXPECT_FALSE(FileExists(f));  // nothing on disk until the batch ends
  }
  TIniFile again(f);
  EXPECT_EQ(again.ReadInteger("Memoria", "COO", 0), 10);
  EXPECT_EQ(again.ReadInteger("Memoria", "CCF", 0), 4);
  again.EraseSection("Memoria");
  // The object that erased the section is still alive, so outside a batch the change must reach
  // the disk at once.
  TIniFile third(f);
  EXPECT_FALSE(third.SectionExists("Memoria"));
}

TEST(StringList, TextAndValues) {
  TStringList l;
  // CR LF, a lone LF and a lone CR each end a line, and the final one adds no empty line: 4 lines.
  l.SetText("a=1\r\nb=2\nc\rd\r\n");
  EXPECT_EQ(l.Count(), 4);
  EXPECT_EQ(l.Values("B"), "2");
  EXPECT_EQ(l.Names(0), "a");
  l.SetValues("a", "9");
  EXPECT_EQ(l[0], "a=9");
  // The index counts from 0 and the search ignores case.
  EXPECT_EQ(l.IndexOf("C"), 2);
  EXPECT_EQ(l.Text(), "a=9\r\nb=2\r\nc\r\nd\r\n");
  TempDir dir;
  l.SaveToFile(dir.File("l.txt"));
  TStringList m;
  m.LoadFromFile(dir.File("l.txt"));
  EXPECT_EQ(m, l);
}
