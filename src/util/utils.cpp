// Text, number, date and version helpers. Plain byte-string work; no platform calls
// except the C library's clock and local-time conversion.
#include "util/utils.h"

#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <random>

#include "util/ksub.h"

namespace kx {

namespace {

// Case folding covers only the ASCII letters; bytes from 0x80 up pass through unchanged, so two
// code-page letters differing only in case never compare equal here.
char Up(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
char Low(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
// The byte is cast to unsigned first, so bytes of 0x80 and above count as non-blank even where
// char is signed; NUL, tab, CR, LF and the other control bytes all count as blank.
bool IsBlank(char c) { return static_cast<unsigned char>(c) <= ' '; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// 0-based index of `part` in `text` at or after `from`; npos when absent.
size_t Find(const std::string& part, const std::string& text, size_t from, bool ignoreCase) {
    // An empty part never matches, which keeps ReplaceText's loop from spinning in place. The size
    // test is written as part.size() > text.size() - from only after checking from <= text.size(),
    // so the subtraction cannot wrap.
    if (part.empty() || from > text.size() || part.size() > text.size() - from) return std::string::npos;
    if (!ignoreCase) return text.find(part, from);
    // The last start index at which part still fits: a 5-byte text and a 2-byte part give last =
    // 3.
    const size_t last = text.size() - part.size();
    for (size_t i = from; i <= last; ++i) {
        size_t j = 0;
        while (j < part.size() && Up(text[i + j]) == Up(part[j])) ++j;
        if (j == part.size()) return i;
    }
    return std::string::npos;
}

// Days since 0001-03-01 style civil conversion (proleptic Gregorian), relative to 1970-01-01.
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
    // Counts the year from March, so January and February belong to the year before and the leap
    // day falls at the end of the counted year.
    y -= m <= 2;
    // Floor division for negative years, so each 400-year era starts on its own boundary; 146097
    // is the number of days in 400 Gregorian years.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    // Day of the March-based year: March gives m - 3 = 0 and doy = d - 1; January gives m + 9 = 10
    // and (153 * 10 + 2) / 5 = 306 days before day 1.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // Moves day 0 to 1970-01-01.
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

// The inverse of DaysFromCivil: z = 0 gives 1970, 1, 1.
void CivilFromDays(int64_t z, int& y, int& m, int& d) {
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    // Removes the leap days of the 4-, 100- and 400-year cycles before dividing by 365, so the
    // last day of a leap year still maps to that year.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t yy = static_cast<int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Month index counted from March, 0 to 11; the lines below turn it back into 1 to 12 and move
    // January and February into the next year.
    const unsigned mp = (5 * doy + 2) / 153;
    d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    y = static_cast<int>(yy + (m <= 2));
}

// Day number of 1899-12-30 relative to 1970-01-01.
const int64_t kEpochDelta = -25569;

// m must be 1 to 12, since it indexes the table directly; DosToDateTime checks the month before
// calling.
int DaysInMonth(int y, int m) {
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (m == 2 && ((y % 4 == 0 && y % 100 != 0) || y % 400 == 0)) return 29;
    return days[m - 1];
}

// PadLeft never shortens for a positive width, so a value above 99 keeps all its digits.
std::string Two(int v) { return ZeroPad(v, 2); }

std::string TimeText(int h, int n, int s, char sep) { return Two(h) + sep + Two(n) + sep + Two(s); }

// Inserts "," between groups of three digits of the integer part of a plain number text.
std::string GroupThousands(const std::string& num) {
    // Any sign stays in front and only the integer part is grouped: "-1234567.5" gives
    // "-1,234,567.5".
    size_t start = (!num.empty() && (num[0] == '-' || num[0] == '+')) ? 1 : 0;
    size_t end = num.find('.');
    if (end == std::string::npos) end = num.size();
    std::string out = num.substr(0, start);
    const size_t digits = end - start;
    for (size_t i = 0; i < digits; ++i) {
        // A comma goes before each digit that has a multiple of three digits after it in the
        // integer part: with 7 digits, before i = 1 (6 left) and i = 4 (3 left).
        if (i > 0 && (digits - i) % 3 == 0) out += ',';
        out += num[start + i];
    }
    // The decimal point and the fraction are copied unchanged.
    out += num.substr(end);
    return out;
}

}  // namespace

// --- basic text -----------------------------------------------------------

std::string Trim(const std::string& s) { return TrimLeft(TrimRight(s)); }

std::string TrimLeft(const std::string& s) {
    size_t i = 0;
    while (i < s.size() && IsBlank(s[i])) ++i;
    return s.substr(i);
}

std::string TrimRight(const std::string& s) {
    size_t n = s.size();
    while (n > 0 && IsBlank(s[n - 1])) --n;
    return s.substr(0, n);
}

std::string UpperCase(const std::string& s) {
    std::string r = s;
    for (char& c : r) c = Up(c);
    return r;
}

std::string LowerCase(const std::string& s) {
    std::string r = s;
    for (char& c : r) c = Low(c);
    return r;
}

bool SameText(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (Up(a[i]) != Up(b[i])) return false;
    return true;
}

std::string IntToStr(int64_t v) { return std::to_string(v); }

bool TryStrToInt64(const std::string& s, int64_t& out) {
    const std::string t = Trim(s);
    if (t.empty()) return false;
    const char* b = t.data();
    const char* e = b + t.size();
    // After a "+" the next byte must be a digit; otherwise "+-5" would reach from_chars as "-5"
    // and be accepted.
    if (*b == '+') {  // from_chars takes "-" but not "+"
        ++b;
        if (b == e || !IsDigit(*b)) return false;
    }
    int64_t v = 0;
    auto r = std::from_chars(b, e, v, 10);
    // An out-of-range value or any trailing byte fails the whole text, and out is left untouched
    // on failure.
    if (r.ec != std::errc() || r.ptr != e) return false;
    out = v;
    return true;
}

int64_t StrToInt64Def(const std::string& s, int64_t def) {
    int64_t v;
    return TryStrToInt64(s, v) ? v : def;
}

// Replaces non-overlapping matches from left to right; the scan resumes after each replaced match,
// so a newPart that contains oldPart is not scanned again. For example, "aaa" with "aa" to "b"
// gives "ba".
std::string ReplaceText(const std::string& text, const std::string& oldPart, const std::string& newPart,
                        bool ignoreCase, bool trim) {
    std::string out;
    // An empty oldPart changes nothing, although the result is still trimmed when that is asked.
    if (oldPart.empty()) {
        out = text;
    } else {
        size_t pos = 0;
        while (true) {
            size_t p = Find(oldPart, text, pos, ignoreCase);
            if (p == std::string::npos) break;
            out.append(text, pos, p - pos);
            out += newPart;
            pos = p + oldPart.size();
        }
        out.append(text, pos, std::string::npos);
    }
    return trim ? Trim(out) : out;
}

std::string ReplaceChar(const std::string& text, char oldChar, char newChar) {
    std::string r = text;
    if (oldChar == newChar) return r;
    for (char& c : r)
        if (c == oldChar) c = newChar;
    return r;
}

std::string TextBefore(const std::string& text, const std::string& separator, const std::string& def, bool trim) {
    // The first match, case-sensitive; def is returned when the separator is absent, and also when
    // it is empty, since Find never matches an empty part.
    size_t p = Find(separator, text, 0, false);
    if (p == std::string::npos) return def;
    std::string r = text.substr(0, p);
    return trim ? Trim(r) : r;
}

std::string TextAfter(const std::string& text, const std::string& separator, const std::string& def, bool trim) {
    size_t p = Find(separator, text, 0, false);
    if (p == std::string::npos) return def;
    std::string r = text.substr(p + separator.size());
    return trim ? Trim(r) : r;
}

// 1-based: a match at the start gives 1, and no match or an empty part gives 0.
int PosNoCase(const std::string& part, const std::string& text) {
    size_t p = Find(part, text, 0, true);
    return p == std::string::npos ? 0 : static_cast<int>(p) + 1;
}

int PosFrom(const std::string& part, const std::string& text, int start, bool ignoreCase) {
    // A start below 1 counts as 1; a start past the end of the text gives 0.
    if (start < 1) start = 1;
    if (static_cast<size_t>(start) > text.size()) return 0;
    size_t p = Find(part, text, static_cast<size_t>(start - 1), ignoreCase);
    return p == std::string::npos ? 0 : static_cast<int>(p) + 1;
}

int LastPos(const std::string& part, const std::string& text) {
    if (part.empty()) return 0;
    // Case-sensitive, unlike PosNoCase.
    size_t p = text.rfind(part);
    return p == std::string::npos ? 0 : static_cast<int>(p) + 1;
}

bool SameTextTrim(const std::string& a, const std::string& b) { return SameText(Trim(a), Trim(b)); }

bool StartsWith(const std::string& prefix, const std::string& text, bool ignoreCase) {
    if (prefix.size() > text.size()) return false;
    const std::string head = text.substr(0, prefix.size());
    return ignoreCase ? SameText(head, prefix) : head == prefix;
}

bool EndsWith(const std::string& suffix, const std::string& text, bool ignoreCase) {
    if (suffix.size() > text.size()) return false;
    const std::string tail = text.substr(text.size() - suffix.size());
    return ignoreCase ? SameText(tail, suffix) : tail == suffix;
}

std::string PadLeft(const std::string& text, int width, char fill) {
    std::string t = text;
    // A width below -2 means a truncating width: text longer than -width is cut to -width - 1
    // bytes plus ".", so "abcdef" with -4 gives "abc.". Widths of -1 and -2 leave the text as it
    // is.
    if (width < -2) {
        width = -width;
        if (static_cast<int>(t.size()) > width) t = t.substr(0, width - 1) + ".";
    }
    if (static_cast<int>(t.size()) < width) t.insert(0, width - t.size(), fill);
    return t;
}

std::string ZeroPad(int64_t number, int width) {
    // For example, -5 with width 3 gives "-05".
    if (number < 0) {
        // Digits after the sign; the sign takes one place of the width.
        std::string digits = std::to_string(number).substr(1);
        return "-" + PadLeft(digits, width - 1, '0');
    }
    return PadLeft(std::to_string(number), width, '0');
}

std::string StripChar(const std::string& text, char ch, bool always) {
    if (text.empty()) return text;
    // Strips only when the text is exactly ch, when always is set, or when ch stands at both ends;
    // a lone leading quote in "\"a" then stays. Stripping removes whole runs of ch at both ends.
    const bool strip = (text.size() == 1 && text[0] == ch) || always || (text.front() == ch && text.back() == ch);
    if (!strip) return text;
    size_t b = 0, e = text.size();
    while (b < e && text[b] == ch) ++b;
    while (e > b && text[e - 1] == ch) --e;
    return text.substr(b, e - b);
}

// Because always is true, a quote at only one end is removed as well.
std::string Unquote(const std::string& text) { return StripChar(Trim(text), '"', true); }

// Unquotes first, so text that is already quoted does not get a second pair.
std::string Quote(const std::string& text) { return "\"" + Unquote(text) + "\""; }

std::string KeepChars(const std::string& text, const std::string& keep, const std::string& drop) {
    std::string r;
    for (char c : text)
        if (keep.find(c) != std::string::npos && drop.find(c) == std::string::npos) r += c;
    return r;
}

std::string ReverseText(const std::string& text) { return std::string(text.rbegin(), text.rend()); }

std::string BoolText(bool value) { return value ? "TRUE" : "FALSE"; }

char BoolDigit(bool value) { return value ? '1' : '0'; }

std::string RealText(double value, int decimals, bool trimZeros) {
    // Decimals are clamped to 0 through 20 before formatting.
    if (decimals < 0) decimals = 0;
    if (decimals > 20) decimals = 20;
    std::string s = FixedText(value, decimals);
    if (trimZeros && s.find('.') != std::string::npos) {
        // Strips zeros at both ends; the decimal point stops the stripping, so integer zeros
        // survive: "10.0" becomes "10." and then "10". Leading zeros go too, so "0.500" becomes
        // ".5", while "-0.00" becomes "-0." and then "-0", which the next lines turn into "0".
        s = StripChar(s, '0', true);
        if (s == ".") return "0";
        if (s.front() != '.' && s.back() == '.') s.pop_back();
        if (s == "-0" || s == "-") s = "0";
    }
    return s;
}

std::string SizeText(double value, double unit, int decimals, bool grouping) {
    // A unit of zero, below zero or NaN counts as 1.
    if (!(unit > 0)) unit = 1;
    const double v = value / unit;
    // Without decimals the value is rounded up to whole units (1500 / 1024 = 1.46 gives "2"); with
    // any positive decimals the result always has exactly one decimal.
    std::string s = decimals < 1 ? FixedText(std::ceil(v), 0) : FixedText(v, 1);
    // The sign is dropped when the value rounds to zero: ceil(-0.3) is -0, which FixedText writes
    // as "-0".
    if (s == "-0" || s == "-0.0") s.erase(0, 1);
    return grouping ? GroupThousands(s) : s;
}

int64_t HexToInt(const std::string& text) {
    std::string t = UpperCase(Trim(text));
    if (t.size() >= 2 && t[0] == '0' && t[1] == 'X') t.erase(0, 2);
    // An empty text, more than 16 digits, or any byte that is not a hexadecimal digit gives -1;
    // the "0x" prefix is optional and matched without regard to case.
    if (t.empty() || t.size() > 16) return -1;
    uint64_t v = 0;
    for (char c : t) {
        int d;
        if (IsDigit(c)) d = c - '0';
        else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
        else return -1;
        v = (v << 4) | static_cast<uint64_t>(d);
    }
    return static_cast<int64_t>(v);
}

int RandomRange(int low, int high) {
    if (low > high) std::swap(low, high);
    static unsigned counter = 0;
    // Each call builds a new generator, seeded from random_device, the steady clock and a counter
    // that grows with each call, so calls within one clock tick still get different seeds.
    std::random_device rd;
    std::seed_seq seq{rd(), static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count()),
                      ++counter};
    std::mt19937 gen(seq);
    std::uniform_int_distribution<int> dist(low, high);
    return dist(gen);
}

// --- dates ----------------------------------------------------------------

double NowDateTime() {
    using namespace std::chrono;
    const auto now = system_clock::now();
    const std::time_t t = system_clock::to_time_t(now);
    // The milliseconds within the second are added below as a fraction of a day, since the tm
    // fields only reach whole seconds.
    const int ms = static_cast<int>(duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000);
    std::tm tm{};
#ifdef _WIN32
    localtime_s(&tm, &t);
#else
    localtime_r(&t, &tm);
#endif
    return EncodeDateTime(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec) +
           (ms < 0 ? 0 : ms) / 86400000.0;
}

double EncodeDateTime(int year, int month, int day, int hour, int minute, int second) {
    // Subtracting kEpochDelta adds 25569 days, so 1970-01-01 00:00 encodes as 25569.0 and 12:00
    // adds 0.5. The fields are not range-checked: an hour of 25 simply adds more than a day.
    const int64_t days = DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) - kEpochDelta;
    return static_cast<double>(days) + (hour * 3600.0 + minute * 60.0 + second) / 86400.0;
}

void DecodeDateTime(double dt, int& year, int& month, int& day, int& hour, int& minute, int& second) {
    // Whole milliseconds first, so that 0.99999 of a second does not show as the second before.
    const int64_t ms = std::llround(dt * 86400000.0);
    int64_t days = ms / 86400000;
    int64_t rest = ms % 86400000;
    // Makes the split a floor, so times before 1899-12-30 count backwards by whole days: dt =
    // -0.25 gives ms = -21600000, which becomes day -1 at 18:00, that is, 1899-12-29 18:00.
    if (rest < 0) {
        rest += 86400000;
        --days;
    }
    CivilFromDays(days + kEpochDelta, year, month, day);
    const int64_t secs = rest / 1000;
    hour = static_cast<int>(secs / 3600);
    minute = static_cast<int>(secs / 60 % 60);
    second = static_cast<int>(secs % 60);
}

std::string LogStamp(double dateTime, char dateSep, char timeSep) {
    if (dateTime == -1) dateTime = NowDateTime();
    int y, m, d, h, n, s;
    DecodeDateTime(dateTime, y, m, d, h, n, s);
    // The year is taken modulo 100 and kept non-negative, so a negative year still shows two
    // digits.
    return Two(d) + dateSep + Two(m) + dateSep + Two(((y % 100) + 100) % 100) + ' ' + TimeText(h, n, s, timeSep);
}

std::string DateStamp(double dateTime) {
    if (dateTime == -1) dateTime = NowDateTime();
    int y, m, d, h, n, s;
    DecodeDateTime(dateTime, y, m, d, h, n, s);
    static const std::string kMonths = "||JAN|FEB|MAR|APR|MAY|JUN|JUL|AUG|SEP|OCT|NOV|DEC|";
    // The year is padded to four digits.
    return Two(d) + "-" + SUB::Item(kMonths, m, "") + "-" + ZeroPad(y, 4);
}

std::string DateTimeStamp(const std::string& separator, double dateTime) {
    // The current time is read once here, so the date and time parts come from the same reading
    // and cannot straddle midnight.
    if (dateTime == -1) dateTime = NowDateTime();
    int y, m, d, h, n, s;
    DecodeDateTime(dateTime, y, m, d, h, n, s);
    return DateStamp(dateTime) + separator + TimeText(h, n, s, ':');
}

uint32_t DateTimeToDos(double dt) {
    int y, m, d, h, n, s;
    DecodeDateTime(dt, y, m, d, h, n, s);
    // The packed form holds the years 1980 to 2107 only; 0 is "no date".
    if (y < 1980 || y > 2107) return 0;
    // Year offset from 1980 in bits 9 to 15, month in bits 5 to 8, day in bits 0 to 4.
    const uint32_t date = (static_cast<uint32_t>(y - 1980) << 9) | (static_cast<uint32_t>(m) << 5) | d;
    // Hour in bits 11 to 15, minute in bits 5 to 10, and seconds halved into bits 0 to 4, so odd
    // seconds round down to the even second below.
    const uint32_t time = (static_cast<uint32_t>(h) << 11) | (static_cast<uint32_t>(n) << 5) | (s / 2);
    return (date << 16) | time;
}

double DosToDateTime(uint32_t dos) {
    const uint32_t date = dos >> 16, time = dos & 0xFFFF;
    const int y = 1980 + static_cast<int>(date >> 9);
    const int m = static_cast<int>((date >> 5) & 15);
    const int d = static_cast<int>(date & 31);
    const int h = static_cast<int>(time >> 11);
    const int n = static_cast<int>((time >> 5) & 63);
    const int s = static_cast<int>(time & 31) * 2;
    // A field out of range gives 0 instead of a date; a packed value of 0 has month 0 and also
    // lands here.
    if (m < 1 || m > 12 || d < 1 || d > DaysInMonth(y, m) || h > 23 || n > 59 || s > 59) return 0;
    return EncodeDateTime(y, m, d, h, n, s);
}

// --- versions -------------------------------------------------------------

std::string FormatVersion(const std::string& text, int width, int parts) {
    // Commas count as dots, and everything else that is not a digit or a dot is dropped: "v1,2
    // beta" becomes "1.2".
    const std::string t = KeepChars(ReplaceChar(text, ',', '.'), "0123456789.");
    if (width < 1) width = 1;
    std::string out;
    size_t pos = 0;
    for (int i = 0; i < parts; ++i) {
        std::string num;
        if (pos <= t.size()) {
            size_t dot = t.find('.', pos);
            num = t.substr(pos, dot == std::string::npos ? std::string::npos : dot - pos);
            // Setting pos to size + 1 marks the text as used up, so later parts do not read the
            // last number again.
            pos = dot == std::string::npos ? t.size() + 1 : dot + 1;
        }
        // Leading zeros of the text do not count; a number too long for 64 bits stays as written.
        int64_t v;
        std::string digits = TryStrToInt64(num, v) ? std::to_string(v) : (num.empty() ? "0" : num);
        if (i > 0) out += '.';
        // PadLeft only widens, so a number longer than width is kept whole.
        out += PadLeft(digits, width, '0');
    }
    return out;
}

}  // namespace kx
