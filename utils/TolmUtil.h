// Support routines shared by every subsystem: fixed-width layout, substring
// search and removal, cleaning for 7-bit printers, number and date
// conversion with the system's separators, byte notations, checksums, and
// file and process helpers.
//
// Functions on bytes take and return AnsiString (Windows-1252); positions are
// 1-based and 0 means "not found".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "utils/TolmTypes.h"

namespace tolm {

// ---- Layout ---------------------------------------------------------------

AnsiString PadRight(const AnsiString& Text, int Width, char Fill = ' ');
AnsiString PadLeft(const AnsiString& Text, int Width, char Fill = ' ');
AnsiString PadCenter(const AnsiString& Text, int Width, char Fill = ' ');
// Widens the text at each separator so that it is exactly Width long: with
// "|" and a blank, "Total|12,50" pushes the amount to the right margin.
AnsiString PadSpread(const AnsiString& Text, int Width, const AnsiString& Separator = "|",
                     char Fill = ' ');
AnsiString Spaces(int Count);
AnsiString TextToZeroPadded(const AnsiString& Text, int Width);
AnsiString IntToZeroPadded(int64_t Value, int Width);
// Cuts the text into lines of at most Columns characters, each ending in LF;
// MaxLines 0 means no limit; Pad fills every line with blanks to Columns.
AnsiString QuebraLinhas(const AnsiString& Text, int Columns, int MaxLines = 0, bool Pad = false);

// ---- Searching and removing -----------------------------------------------

int CountStr(const AnsiString& Text, const AnsiString& Sub);  // overlapping counted
int PosN(const AnsiString& Sub, const AnsiString& Text, int N);
int PosLast(const AnsiString& Sub, const AnsiString& Text);
AnsiString RemoveString(const AnsiString& Sub, const AnsiString& Text);
AnsiString RemoveStrings(const AnsiString& Text, const std::vector<AnsiString>& Subs);

// ---- Characters and cleaning ----------------------------------------------

bool IsLetter(char C);
bool IsDigit(char C);
bool IsAllLetters(const AnsiString& Text);
AnsiString OnlyDigits(const AnsiString& Text);
char RemoveAccentChar(char C);
// Plain 7-bit text: accented letters lose the accent, every other byte
// outside 8, 10, 13 and 32..126 becomes a blank.
AnsiString RemoveAccents(const AnsiString& Text);

// ---- Numbers ----------------------------------------------------------------

// Both "." and "," are read as the decimal point (neither as thousands);
// raises tolm::Exception naming the text on anything else.
double TextToFloat(const std::string& Text);
double TextToFloatDef(const std::string& Text, double Default);
int64_t TruncRounded(double Value);
bool TestBit(int64_t Value, int Bit);
std::string IntToBinText(int64_t Value, int Digits);

// Rounds to Decimals places, ties to even; a value within 1e-9 of a tie is the
// tie (2.345 rounds to 2.34 though 2.345 is stored as 2.34500000000000019...).
double RoundTo(double Value, int Decimals);
// Whole number, ties to even with the same tolerance.
int64_t Round(double Value);
// Rounds half away from zero with the same tolerance (what a printer does).
double RoundHalfUp(double Value, int Decimals);
// Integer part, after removing binary noise (2.9999999999 -> 3).
int64_t Trunc(double Value);

// The system's shortest general form: up to 15 significant digits, the
// system decimal separator, no thousands separator ("1,5", "18", "0,01").
std::string FloatToStr(double Value);
// Picture formatting: 0 digit, # optional digit, . decimal point, , thousands
// grouping, ; sections (positive;negative;zero), quoted text literal.
// "###,##0.00" of 1234.5 gives "1.234,50" with Brazilian settings.
std::string FormatFloat(const std::string& Picture, double Value);
// Integer from text; leading and trailing blanks allowed, nothing else.
bool TryStrToInt64(const std::string& Text, int64_t& Value);
int64_t StrToInt64Def(const std::string& Text, int64_t Default);
int StrToIntDef(const std::string& Text, int Default);
int StrToInt(const std::string& Text);  // raises tolm::Exception naming the text
std::string IntToStr(int64_t Value);

// ---- Dates --------------------------------------------------------------------

// Reads a date-time by the system's rules ("/" and ":" accepted as the
// separators); ShortDateFormat, when given, is used for this call only.
TDateTime TextToDateTime(const std::string& Text, const std::string& ShortDateFormat = "");
// "yyyymmdd" or "yyyymmddhhnnss"; an invalid date gives 0, never raises.
TDateTime CompactTextToDateTime(const std::string& Text);
std::string DateToCompactText(TDateTime Value);
std::string DateTimeToCompactText(TDateTime Value);

// ---- Byte notations -----------------------------------------------------------

std::string BytesToHex(const AnsiString& Bytes);
AnsiString HexToBytes(const std::string& Text);
std::string BcdToDigits(const AnsiString& Bytes);
std::string BytesToCharCodes(const AnsiString& Bytes);  // "AB" -> "#65,#66"
AnsiString CharCodesToBytes(const std::string& Text);
std::string BytesToEscaped(const AnsiString& Bytes);  // 02 41 E9 -> "\x02A\xE9"
AnsiString EscapedToBytes(const std::string& Text);

// ---- Checksums ------------------------------------------------------------------

int64_t ByteSum(const AnsiString& Bytes);
void Crc16Step(uint8_t Byte, uint16_t& Crc);  // CRC-16/ARC, reflected 0xA001
uint16_t Crc16(const AnsiString& Bytes);

// ---- Delphi-style string helpers on bytes ----------------------------------------

// Copy(S, Index, Count): 1-based, clipped to the string, never throws.
std::string Copy(const std::string& S, int Index, int Count = 0x3fffffff);
// 1-based position of Sub in S from Offset on, 0 when absent (or Sub empty).
int Pos(const std::string& Sub, const std::string& S, int Offset = 1);
std::string Trim(const std::string& S);  // removes bytes <= 32 at both ends
std::string TrimLeft(const std::string& S);
std::string TrimRight(const std::string& S);
std::string UpperCase(const std::string& S);  // ASCII letters only
std::string LowerCase(const std::string& S);
AnsiString AnsiUpperCase(const AnsiString& S);  // Windows-1252 letters too
AnsiString AnsiLowerCase(const AnsiString& S);
bool SameText(const std::string& A, const std::string& B);  // ASCII, case-insensitive
std::string StringOfChar(char C, int Count);
std::string StringReplace(const std::string& S, const std::string& From, const std::string& To);
std::string LeftStr(const std::string& S, int Count);
std::string RightStr(const std::string& S, int Count);
bool StartsText(const std::string& Prefix, const std::string& S);  // case-insensitive
bool EndsText(const std::string& Suffix, const std::string& S);

// ---- Files and processes --------------------------------------------------------

// Writes the bytes (and CR LF when LineBreak) in one write; Append adds to an
// existing file, otherwise the file is created or emptied. Raises
// tolm::Exception naming the file on failure.
void WriteToFile(const std::string& FileName, const AnsiString& Bytes, bool Append = false,
                 bool LineBreak = false);
// Replaces the file's content as a whole: the bytes go to a temporary file in
// the same folder, which is flushed and then renamed over the old one, so a
// crash leaves either the old or the new content. Raises tolm::Exception.
// Sincroniza false skips the fsync of the file and its folder: the
// replacement is still all-or-nothing for a process that dies, but the last
// ones may not survive a power cut until something syncs the disk (for
// rewrites many times a second, synced again at a point that matters).
void WriteFileAtomic(const std::string& FileName, const AnsiString& Bytes,
                     bool Sincroniza = true);
// Whole file; raises tolm::Exception naming the file when it cannot be read.
AnsiString ReadFromFile(const std::string& FileName);
bool CopyFileTo(const std::string& Source, const std::string& Dest, bool FailIfExists = false);
bool FileExists(const std::string& FileName);
bool DirectoryExists(const std::string& Dir);
bool ForceDirectories(const std::string& Dir);
bool DeleteFile(const std::string& FileName);
std::string ExtractFilePath(const std::string& FileName);  // with the trailing separator
std::string ExtractFileName(const std::string& FileName);
std::string ExtractFileExt(const std::string& FileName);  // with the dot
std::string ChangeFileExt(const std::string& FileName, const std::string& Ext);
std::string IncludeTrailingPathDelimiter(const std::string& Dir);
std::string PathDelim();
// The running program's folder, with the trailing separator.
std::string ApplicationPath();

// Splits an argument text at blanks; double quotes group ("a b" c -> [a b][c]).
std::vector<std::string> SplitCommandArgs(const std::string& Args);
enum { SW_HIDE = 0, SW_SHOWNORMAL = 1, SW_SHOWMINIMIZED = 2, SW_SHOWMAXIMIZED = 3 };
// Starts the program directly (no shell) with the split arguments. With Wait,
// runs it in the program's folder and waits for its end. False when it could
// not be started; ExitCode (when given) receives the status of a waited run.
bool RunCommand(const std::string& Program, const std::string& Args = "", bool Wait = false,
                int Show = SW_SHOWNORMAL, int* ExitCode = nullptr);
// Opens a document, folder or address with the desktop's handler (xdg-open).
bool ShellOpen(const std::string& Target);
// Loads the library (it stays loaded) and looks the function up; the name is
// tried as given and then with ".so" in place of ".dll".
bool LoadFunction(const std::string& Library, const std::string& Function, void*& Pointer);

// Optional system functions looked up at start-up; empty when absent (always
// on Linux, where no library exports them).
using TInp32 = short (*)(short);
using TOut32 = void (*)(short, short);
using TBlockInput = int (*)(int);
extern TInp32 xInp32;
extern TOut32 xOut32;
extern TBlockInput xBlockInput;

}  // namespace tolm
