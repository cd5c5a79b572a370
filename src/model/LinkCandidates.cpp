#include "LinkCandidates.h"

#include <algorithm>
#include <atomic>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace tellwick {

namespace {

using namespace linkmask;
using Bits = std::uint64_t;

// The lengths the bits test, for hosts (ending at a bit) and pages (starting at one); the
// runs in `advance` are written for these.
constexpr std::array<qsizetype, maxGroups> hostLengths{1, 6, 9, 12};
constexpr std::array<qsizetype, maxGroups> pageLengths{1, 3, 5, 8};

// The bits of the word at `cur` moved `k` places on in the text, the word before filling in.
inline Bits behind(Bits cur, Bits prev, int k)
{
    return (cur << k) | ((prev >> 1) >> (63 - k));
}

// The bits `k` places further on in the text, the next word filling in.
inline Bits ahead(Bits cur, Bits next, int k)
{
    return (cur >> k) | ((next << 1) << (63 - k));
}

inline int ctz(Bits bits)
{
    return __builtin_ctzll(bits);
}

bool isLetter(char c)
{
    return c >= 'a' && c <= 'z';
}

} // namespace

LinkNeeds::LinkNeeds(const std::vector<Group>& hostEnds, const std::vector<Group>& pageStarts)
{
    const auto add = [this](const std::vector<Group>& groups, std::size_t first,
                            const std::array<qsizetype, maxGroups>& lengths, Mask& unknown) {
        qsizetype shortest = -1;
        for (const Group& group : groups) {
            std::size_t at = 0;
            while (at + 1 < lengths.size() && lengths[at + 1] <= group.length)
                ++at;
            const auto bit = std::uint8_t(1u << (first - firstGroup + at));
            for (char c : group.chars) {
                for (char form : {c, isLetter(c) ? char(c - 32) : c}) {
                    const auto u = std::size_t(std::uint8_t(form)) & 0x7f;
                    m_groups[u] |= bit;
                    m_lowHalf[u & 15] |= bit;
                    m_highHalf[u >> 4] |= bit;
                }
            }
            if (shortest < 0 || group.length < shortest) {
                shortest = group.length;
                unknown = Mask(first + at);
            }
        }
        return shortest >= 0;
    };
    m_hostGroups = add(hostEnds, firstGroup, hostLengths, m_unknownHost);
    m_pageGroups = add(pageStarts, firstGroup + maxGroups, pageLengths, m_unknownPage);
}

#if defined(__x86_64__) || defined(__i386__)
#define TELLWICK_LINK_VECTORS 1

namespace {

int widestVectors()
{
    static const int widest = [] {
        __builtin_cpu_init();
        if (__builtin_cpu_supports("avx2"))
            return 32;
        return __builtin_cpu_supports("ssse3") ? 16 : 0;
    }();
    return widest;
}

// What one 64-character word yields, gathered at either vector width.
struct WordBits {
    Bits hosts = 0, ends = 0, slashes = 0, colons = 0, queries = 0;
    Bits hs = 0, ts = 0, ps = 0, ss = 0, unknowns = 0;
    std::array<Bits, 2 * maxGroups> groups{};

    void storeTo(std::uint64_t* out) const
    {
        out[host] = hosts;
        out[term] = ends;
        out[slash] = slashes;
        out[colon] = colons;
        out[query] = queries;
        out[h] = hs;
        out[t] = ts;
        out[p] = ps;
        out[s] = ss | unknowns;
        for (std::size_t g = 0; g < groups.size(); ++g)
            out[firstGroup + g] = groups[g];
        out[count] = unknowns;
    }
};

// 64 characters at once, 16 to a vector.
__attribute__((target("ssse3"))) void classifyVectors(const char16_t* text,
                                                      const std::array<std::uint8_t, 16>& lowHalf,
                                                      const std::array<std::uint8_t, 16>& highHalf,
                                                      std::uint64_t* out)
{
    const auto set = [](char c) { return _mm_set1_epi8(c); };
    const auto atMost = [](__m128i x, __m128i limit) {
        return _mm_cmpeq_epi8(_mm_min_epu8(x, limit), x);
    };
    const auto bits = [](__m128i v) { return Bits(std::uint16_t(_mm_movemask_epi8(v))); };
    const __m128i low = _mm_load_si128(reinterpret_cast<const __m128i*>(lowHalf.data()));
    const __m128i high = _mm_load_si128(reinterpret_cast<const __m128i*>(highHalf.data()));
    const __m128i nibble = set(0x0f);
    WordBits w;
    for (int k = 0; k < 64; k += 16) {
        // Signed saturation keeps ASCII and makes everything else 0x7f or 0x80, which
        // with DEL are the characters whose class the bits cannot tell.
        const auto* at = reinterpret_cast<const __m128i*>(text + k);
        const __m128i b = _mm_packs_epi16(_mm_loadu_si128(at), _mm_loadu_si128(at + 1));
        const __m128i lower = _mm_or_si128(b, set(0x20));
        const __m128i slash16 = _mm_cmpeq_epi8(b, set('/'));
        const __m128i letters = atMost(_mm_sub_epi8(lower, set('a')), set(25));
        // "-", ".", "/" and the digits are one range.
        const __m128i digits = atMost(_mm_sub_epi8(b, set('-')), set(12));
        const __m128i unknown =
            _mm_or_si128(_mm_cmpeq_epi8(b, set(0x7f)), _mm_cmpeq_epi8(b, set(char(0x80))));
        const __m128i host16 =
            _mm_or_si128(_mm_or_si128(letters, _mm_andnot_si128(slash16, digits)),
                         _mm_or_si128(_mm_cmpeq_epi8(b, set('_')), unknown));
        const __m128i space =
            _mm_or_si128(_mm_cmpeq_epi8(b, set(' ')), atMost(_mm_sub_epi8(b, set('\t')), set(4)));
        const __m128i marks =
            _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(b, set('<')), _mm_cmpeq_epi8(b, set('>'))),
                         _mm_cmpeq_epi8(b, set('"')));
        w.hosts |= bits(host16) << k;
        w.ends |= bits(_mm_or_si128(space, marks)) << k;
        w.slashes |= bits(slash16) << k;
        w.colons |= bits(_mm_cmpeq_epi8(b, set(':'))) << k;
        w.queries |= bits(_mm_cmpeq_epi8(b, set('?'))) << k;
        w.hs |= bits(_mm_cmpeq_epi8(lower, set('h'))) << k;
        w.ts |= bits(_mm_cmpeq_epi8(lower, set('t'))) << k;
        w.ps |= bits(_mm_cmpeq_epi8(lower, set('p'))) << k;
        w.ss |= bits(_mm_cmpeq_epi8(lower, set('s'))) << k;
        w.unknowns |= bits(unknown) << k;
        // Every group of a character at once: what its two halves allow together.
        const __m128i of =
            _mm_and_si128(_mm_shuffle_epi8(low, _mm_and_si128(b, nibble)),
                          _mm_shuffle_epi8(high, _mm_and_si128(_mm_srli_epi16(b, 4), nibble)));
        // Each group's bit moved to the top of its byte, where the mask takes it from.
        w.groups[0] |= bits(_mm_slli_epi16(of, 7)) << k;
        w.groups[1] |= bits(_mm_slli_epi16(of, 6)) << k;
        w.groups[2] |= bits(_mm_slli_epi16(of, 5)) << k;
        w.groups[3] |= bits(_mm_slli_epi16(of, 4)) << k;
        w.groups[4] |= bits(_mm_slli_epi16(of, 3)) << k;
        w.groups[5] |= bits(_mm_slli_epi16(of, 2)) << k;
        w.groups[6] |= bits(_mm_slli_epi16(of, 1)) << k;
        w.groups[7] |= bits(of) << k;
    }
    w.storeTo(out);
}

#define TELLWICK_WIDE __attribute__((target("avx2"), always_inline)) inline

TELLWICK_WIDE __m256i wideSet(char c)
{
    return _mm256_set1_epi8(c);
}

TELLWICK_WIDE __m256i wideAtMost(__m256i x, __m256i limit)
{
    return _mm256_cmpeq_epi8(_mm256_min_epu8(x, limit), x);
}

TELLWICK_WIDE Bits wideBits(__m256i v)
{
    return Bits(std::uint32_t(_mm256_movemask_epi8(v)));
}

#undef TELLWICK_WIDE

// The same, 32 to a vector.
__attribute__((target("avx2"))) void
classifyWideVectors(const char16_t* text, const std::array<std::uint8_t, 16>& lowHalf,
                    const std::array<std::uint8_t, 16>& highHalf, std::uint64_t* out)
{
    const __m256i low = _mm256_broadcastsi128_si256(
        _mm_load_si128(reinterpret_cast<const __m128i*>(lowHalf.data())));
    const __m256i high = _mm256_broadcastsi128_si256(
        _mm_load_si128(reinterpret_cast<const __m128i*>(highHalf.data())));
    const __m256i nibble = wideSet(0x0f);
    WordBits w;
    for (int k = 0; k < 64; k += 32) {
        // Signed saturation keeps ASCII and makes everything else 0x7f or 0x80, which
        // with DEL are the characters whose class the bits cannot tell.
        const auto* at = reinterpret_cast<const __m256i*>(text + k);
        // Packing works within halves: the quarters put back in text order.
        const __m256i b = _mm256_permute4x64_epi64(
            _mm256_packs_epi16(_mm256_loadu_si256(at), _mm256_loadu_si256(at + 1)), 0xd8);
        const __m256i lower = _mm256_or_si256(b, wideSet(0x20));
        const __m256i slash16 = _mm256_cmpeq_epi8(b, wideSet('/'));
        const __m256i letters = wideAtMost(_mm256_sub_epi8(lower, wideSet('a')), wideSet(25));
        // "-", ".", "/" and the digits are one range.
        const __m256i digits = wideAtMost(_mm256_sub_epi8(b, wideSet('-')), wideSet(12));
        const __m256i unknown = _mm256_or_si256(_mm256_cmpeq_epi8(b, wideSet(0x7f)),
                                                _mm256_cmpeq_epi8(b, wideSet(char(0x80))));
        const __m256i host16 =
            _mm256_or_si256(_mm256_or_si256(letters, _mm256_andnot_si256(slash16, digits)),
                            _mm256_or_si256(_mm256_cmpeq_epi8(b, wideSet('_')), unknown));
        const __m256i space =
            _mm256_or_si256(_mm256_cmpeq_epi8(b, wideSet(' ')),
                            wideAtMost(_mm256_sub_epi8(b, wideSet('\t')), wideSet(4)));
        const __m256i marks = _mm256_or_si256(
            _mm256_or_si256(_mm256_cmpeq_epi8(b, wideSet('<')), _mm256_cmpeq_epi8(b, wideSet('>'))),
            _mm256_cmpeq_epi8(b, wideSet('"')));
        w.hosts |= wideBits(host16) << k;
        w.ends |= wideBits(_mm256_or_si256(space, marks)) << k;
        w.slashes |= wideBits(slash16) << k;
        w.colons |= wideBits(_mm256_cmpeq_epi8(b, wideSet(':'))) << k;
        w.queries |= wideBits(_mm256_cmpeq_epi8(b, wideSet('?'))) << k;
        w.hs |= wideBits(_mm256_cmpeq_epi8(lower, wideSet('h'))) << k;
        w.ts |= wideBits(_mm256_cmpeq_epi8(lower, wideSet('t'))) << k;
        w.ps |= wideBits(_mm256_cmpeq_epi8(lower, wideSet('p'))) << k;
        w.ss |= wideBits(_mm256_cmpeq_epi8(lower, wideSet('s'))) << k;
        w.unknowns |= wideBits(unknown) << k;
        // Every group of a character at once: what its two halves allow together.
        const __m256i of = _mm256_and_si256(
            _mm256_shuffle_epi8(low, _mm256_and_si256(b, nibble)),
            _mm256_shuffle_epi8(high, _mm256_and_si256(_mm256_srli_epi16(b, 4), nibble)));
        // Each group's bit moved to the top of its byte, where the mask takes it from.
        w.groups[0] |= wideBits(_mm256_slli_epi16(of, 7)) << k;
        w.groups[1] |= wideBits(_mm256_slli_epi16(of, 6)) << k;
        w.groups[2] |= wideBits(_mm256_slli_epi16(of, 5)) << k;
        w.groups[3] |= wideBits(_mm256_slli_epi16(of, 4)) << k;
        w.groups[4] |= wideBits(_mm256_slli_epi16(of, 3)) << k;
        w.groups[5] |= wideBits(_mm256_slli_epi16(of, 2)) << k;
        w.groups[6] |= wideBits(_mm256_slli_epi16(of, 1)) << k;
        w.groups[7] |= wideBits(of) << k;
    }
    w.storeTo(out);
}

} // namespace
#endif

namespace {
std::atomic<int> vectorLimit{32};
} // namespace

LinkCandidates::LinkCandidates(QStringView text, const LinkNeeds& needs, bool anyHost)
    : m_text(text), m_needs(needs), m_anyHost(anyHost), m_vectors(vectorWidth()),
      m_words((text.size() + 63) / 64)
{
}

int LinkCandidates::vectorWidth()
{
#if defined(TELLWICK_LINK_VECTORS)
    return std::min(widestVectors(), vectorLimit.load(std::memory_order_relaxed));
#else
    return 0;
#endif
}

void LinkCandidates::limitVectorWidth(int width)
{
    vectorLimit.store(width, std::memory_order_relaxed);
}

void LinkCandidates::classify(qsizetype word, Word& out) const
{
    const qsizetype from = word * 64;
    const qsizetype size = std::clamp<qsizetype>(m_text.size() - from, 0, 64);
    const char16_t* text = m_text.utf16() + from;
    Bits unknowns = 0;
#if defined(TELLWICK_LINK_VECTORS)
    if (size == 64 && m_vectors > 0) {
        if (m_vectors == 32)
            classifyWideVectors(text, m_needs.m_lowHalf, m_needs.m_highHalf, out.data());
        else
            classifyVectors(text, m_needs.m_lowHalf, m_needs.m_highHalf, out.data());
        unknowns = out[count];
    } else
#endif
    {
        out.fill(0);
        // Past the end, as at a terminator, no link goes on.
        out[term] = size == 64 ? 0 : ~Bits(0) << size;
        for (qsizetype i = 0; i < size; ++i) {
            const char16_t u = text[i];
            const Bits bit = Bits(1) << i;
            if (u >= 0x7f) {
                unknowns |= bit;
                out[host] |= bit;
                out[s] |= bit;
                continue;
            }
            const char c = char(u);
            const char lower = char(c | 0x20);
            if (isLetter(lower) || (c >= '0' && c <= '9') || c == '_' || c == '.' || c == '-')
                out[host] |= bit;
            if (c == ' ' || c == '<' || c == '>' || c == '"' || (c >= '\t' && c <= '\r'))
                out[term] |= bit;
            const std::pair<char, Mask> exact[] = {{'/', slash}, {':', colon}, {'?', query}};
            for (const auto& [sign, mask] : exact)
                if (c == sign)
                    out[mask] |= bit;
            const std::pair<char, Mask> scheme[] = {{'h', h}, {'t', t}, {'p', p}, {'s', s}};
            for (const auto& [letter, mask] : scheme)
                if (lower == letter)
                    out[mask] |= bit;
            for (std::size_t g = 0, groups = m_needs.m_groups[std::size_t(u)]; groups != 0;
                 ++g, groups >>= 1)
                if (groups & 1)
                    out[firstGroup + g] |= bit;
        }
    }
    // A character outside ASCII may fold to any letter.
    if (m_needs.m_hostGroups)
        out[m_needs.m_unknownHost] |= unknowns;
    if (m_needs.m_pageGroups)
        out[m_needs.m_unknownPage] |= unknowns;
}

void LinkCandidates::advance()
{
    const qsizetype word = m_loaded++;
    const Word& cur = m_buffers[std::size_t(m_curBuffer)];
    Word& next = m_buffers[std::size_t(1 - m_curBuffer)];
    classify(word, next);
    const auto back = [&](Mask m, int k) { return behind(next[m], cur[m], k); };

    // What the next word holds looking back: schemes, the hosts after them, their ends.
    const Bits marks = next[slash] & back(slash, 1) & back(colon, 2) &
                       ((back(h, 6) & back(t, 5) & back(t, 4) & back(p, 3)) |
                        (back(h, 7) & back(t, 6) & back(t, 5) & back(p, 4) & back(s, 3)));
    const Bits hostChars = next[host];
    // A host starts right after the marks; adding its first bit to the run of host
    // characters carries through to the bit after the run.
    const Bits starts = behind(marks, m_curMarks, 1) & hostChars;
    const Bits sum = hostChars + starts;
    const Bits total = sum + m_carry;
    m_carry = Bits(sum < hostChars) | Bits(total < sum);
    const Bits slashes = total & ~hostChars & next[slash];

    // Runs of host characters ending at a bit, 1, 2 and 4 long, and those of each length
    // to test, one run after another.
    const Bits run2 = hostChars & behind(hostChars, m_curRuns[0], 1);
    const Bits run4 = run2 & behind(run2, m_curRuns[1], 2);
    const Bits run8 = run4 & behind(run4, m_curRuns[2], 4);
    const std::array<Bits, 3> runs{hostChars, run2, run4};
    static_assert(hostLengths == std::array<qsizetype, maxGroups>{1, 6, 9, 12});
    const Bits hostFits = (next[firstGroup] & hostChars) |
                          (next[firstGroup + 1] & run4 & behind(run2, m_curRuns[1], 4)) |
                          (next[firstGroup + 2] & run8 & behind(hostChars, m_curRuns[0], 8)) |
                          (next[firstGroup + 3] & run8 & behind(run4, m_curRuns[2], 8));
    const Bits hostEnds = behind(hostFits, m_curHostFits, 1);

    // The current word, looking ahead into the next: its pages.
    if (word > 0) {
        const Bits pageCur = ~cur[term];
        const Bits pageNext = ~next[term];
        // Runs of page characters starting at a bit; of the next word's, only the first
        // bits are asked for, which are whole.
        const Bits run2 = pageCur & ahead(pageCur, pageNext, 1);
        const Bits nextRun2 = pageNext & (pageNext >> 1);
        const Bits run4 = run2 & ahead(run2, nextRun2, 2);
        const Bits nextRun4 = nextRun2 & (nextRun2 >> 2);
        const Bits run8 = run4 & ahead(run4, nextRun4, 4);
        const Bits nextRun8 = nextRun4 & (nextRun4 >> 4);
        static_assert(pageLengths == std::array<qsizetype, maxGroups>{1, 3, 5, 8});
        constexpr std::size_t pages = firstGroup + maxGroups;
        const Bits pageFitsCur =
            (cur[pages] & pageCur) | (cur[pages + 1] & run2 & ahead(pageCur, pageNext, 2)) |
            (cur[pages + 2] & run4 & ahead(pageCur, pageNext, 4)) | (cur[pages + 3] & run8);
        // The next word's first character, for a "/" at the current word's end.
        const Bits pageFitsNext =
            (next[pages] & pageNext) | (next[pages + 1] & nextRun2 & (pageNext >> 2)) |
            (next[pages + 2] & nextRun4 & (pageNext >> 4)) | (next[pages + 3] & nextRun8);
        const Bits pageEnds = ahead(pageFitsCur, pageFitsNext, 1);
        // A "?" may start a wrapper's query: without one in reach, no link here has one.
        const bool mayQuery = (cur[query] | next[query]) != 0 || next[term] == 0;
        Bits wanted = m_curHostEnds | pageEnds;
        if (mayQuery)
            wanted = ~Bits(0);
        else if (m_anyHost)
            wanted |= ahead(pageCur, pageNext, 1);
        m_pending = m_curSlashes & wanted;
        m_pendingWord = word - 1;
    }

    m_curBuffer = 1 - m_curBuffer;
    m_curMarks = marks;
    m_curRuns = runs;
    m_curHostFits = hostFits;
    m_curSlashes = slashes;
    m_curHostEnds = hostEnds;
}

qsizetype LinkCandidates::next()
{
    while (m_pending == 0) {
        if (m_loaded > m_words)
            return -1;
        advance();
    }
    const int bit = ctz(m_pending);
    m_pending &= m_pending - 1;
    return m_pendingWord * 64 + bit;
}

} // namespace tellwick
