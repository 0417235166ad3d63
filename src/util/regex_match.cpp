// The pattern becomes a set of states, each a test of one byte or a free step (a split into
// two ways, a jump, an anchor), built piece by piece: a piece is its first state and the list
// of its ways out not yet pointed anywhere, threaded through those very fields until the next
// piece patches them. The run keeps one entry per state and text position, so it never
// backtracks.
#include "util/regex_match.h"

namespace qarn {
namespace {

// RS_BYTE, RS_ANY and RS_SET each consume one text byte, and they are the only kinds a thread list
// holds. The other kinds are free steps that Add follows at the current position, and RS_MATCH
// records a match.
enum RegexStateKind : uint8_t {
    RS_BYTE,
    RS_ANY,
    RS_SET,
    RS_SPLIT,
    RS_JUMP,
    RS_TEXT_START,
    RS_TEXT_END,
    RS_MATCH,
};

// Marks a way out that points nowhere yet. It also ends every dangling list, because NewState
// starts both ways at this value, and kMaxStates stays far below it, so no real state can have
// this index.
constexpr uint16_t kNoState = 0xFFFF;

// A dangling way out: state index times two, plus one for the split's second way.
struct Piece {
    // The state a match of the piece enters first. Whatever comes before the piece patches its own
    // dangling ways to this index.
    uint16_t First;
    uint16_t Dangling;  // head of the list of dangling ways, kNoState for none
};

// Parses by recursive descent with Position_ as the cursor: Alternatives splits on '|', Sequence
// chains pieces, Repeated applies postfix operators and Atom reads one item. Each returns false on
// the first malformed byte or full table, leaving the program partly filled.
class RegexCompiler {
public:
    RegexCompiler(const char* pattern, uint32_t length, RegexProgram* program)
        : Pattern_(pattern), Length_(length), Program_(program) {}

    // Resetting both counters lets a program be compiled into again. The whole pattern must be
    // consumed, so an unmatched ')' stops Alternatives early and fails here. Every dangling way of
    // the whole pattern then leads to the one match state.
    bool Compile() {
        Program_->StateCount = 0;
        Program_->SetCount = 0;
        Piece whole;
        if (!Alternatives(&whole) || Position_ != Length_) return false;
        uint16_t match;
        if (!NewState(RS_MATCH, &match)) return false;
        Patch(whole.Dangling, match);
        Program_->Start = whole.First;
        return true;
    }

private:
    // Decodes a dangling entry into the field it names: 7 is state 3's Other and 6 is state 3's
    // Next. Returning a reference lets Patch and Join both read the list link and overwrite it.
    uint16_t& Way(uint16_t dangling) {
        RegexState& s = Program_->States[dangling >> 1];
        return (dangling & 1) != 0 ? s.Other : s.Next;
    }

    // Reads each field's link before overwriting it with target. Afterwards the list no longer
    // exists, and every way it held points at target.
    void Patch(uint16_t dangling, uint16_t target) {
        while (dangling != kNoState) {
            uint16_t& way = Way(dangling);
            dangling = way;
            way = target;
        }
    }

    // Appends list second after the tail of list first and returns the joined head. Finding the
    // tail costs the length of first.
    uint16_t Join(uint16_t first, uint16_t second) {
        if (first == kNoState) return second;
        uint16_t last = first;
        while (Way(last) != kNoState) last = Way(last);
        Way(last) = second;
        return first;
    }

    // Fails when the state table is full. Otherwise it hands out the next index with both ways
    // dangling, which is what lets a fresh state end a list.
    bool NewState(uint8_t kind, uint16_t* index) {
        if (Program_->StateCount >= RegexProgram::kMaxStates) return false;
        *index = static_cast<uint16_t>(Program_->StateCount++);
        RegexState& s = Program_->States[*index];
        s.Kind = kind;
        s.Byte = 0;
        s.Set = 0;
        s.Next = kNoState;
        s.Other = kNoState;
        return true;
    }

    // A state with one dangling way out.
    bool Single(uint8_t kind, Piece* piece, uint16_t* index) {
        if (!NewState(kind, index)) return false;
        piece->First = *index;
        // The Next way is the only dangling entry: the index shifted left with the low bit clear,
        // so state 5 gives 10.
        piece->Dangling = static_cast<uint16_t>(*index << 1);
        return true;
    }

    // Each '|' puts a split in front of what is built so far: Next leads to the earlier
    // alternatives and Other to the new one, and both sides' dangling lists are joined. For a|b|c
    // the split made last becomes First.
    bool Alternatives(Piece* piece) {
        if (!Sequence(piece)) return false;
        while (Position_ < Length_ && Pattern_[Position_] == '|') {
            ++Position_;
            Piece other;
            if (!Sequence(&other)) return false;
            uint16_t split;
            if (!NewState(RS_SPLIT, &split)) return false;
            Program_->States[split].Next = piece->First;
            Program_->States[split].Other = other.First;
            piece->First = split;
            piece->Dangling = Join(piece->Dangling, other.Dangling);
        }
        return true;
    }

    // Each new piece's entry is patched into the previous piece's dangling ways, so the sequence
    // keeps only the last piece's dangling list.
    bool Sequence(Piece* piece) {
        bool any = false;
        while (Position_ < Length_ && Pattern_[Position_] != '|' && Pattern_[Position_] != ')') {
            Piece next;
            if (!Repeated(&next)) return false;
            if (any) {
                Patch(piece->Dangling, next.First);
                piece->Dangling = next.Dangling;
            } else {
                *piece = next;
                any = true;
            }
        }
        if (any) return true;
        uint16_t jump;
        return Single(RS_JUMP, piece, &jump);  // an empty alternative matches the empty text
    }

    // Each operator wraps the piece in a new split whose Next re-enters the piece and whose Other
    // is the way out. Stacked operators such as a*? therefore nest.
    bool Repeated(Piece* piece) {
        if (!Atom(piece)) return false;
        while (Position_ < Length_) {
            const char q = Pattern_[Position_];
            if (q != '*' && q != '+' && q != '?') break;
            ++Position_;
            uint16_t split;
            if (!NewState(RS_SPLIT, &split)) return false;
            RegexState& s = Program_->States[split];
            s.Next = piece->First;
            const uint16_t out = static_cast<uint16_t>((split << 1) | 1);
            // For '?', the split comes first and may skip the piece, so the piece's own exits and
            // the split's Other both dangle.
            if (q == '?') {
                piece->First = split;
                piece->Dangling = Join(piece->Dangling, out);
            } else {
                // For '+' and '*', the piece's exits loop back into the split, and only the
                // split's Other leaves. '+' keeps the piece as entry so it runs at least once,
                // while '*' enters at the split so it may run zero times.
                Patch(piece->Dangling, split);
                if (q == '*') piece->First = split;
                piece->Dangling = out;
            }
        }
        return true;
    }

    // A new set starts empty: 32 bytes hold one bit for each of 256 byte values.
    bool NewSet(uint16_t* set) {
        if (Program_->SetCount >= RegexProgram::kMaxSets) return false;
        *set = static_cast<uint16_t>(Program_->SetCount++);
        for (uint8_t& b : Program_->Sets[*set]) b = 0;
        return true;
    }

    void AddToSet(uint16_t set, uint32_t from, uint32_t to) {
        // Sets bit c&7 of byte c>>3, from through to inclusive; for 'A' (65) that is bit 1 of byte
        // 8.
        for (uint32_t c = from; c <= to; ++c) Program_->Sets[set][c >> 3] |= static_cast<uint8_t>(1u << (c & 7));
    }

    // The classes an escape names; false for a plain escaped byte.
    bool AddClass(uint16_t set, char letter) {
        switch (letter) {
            case 'd': AddToSet(set, '0', '9'); return true;
            case 'w': AddToSet(set, '0', '9'); AddToSet(set, 'A', 'Z'); AddToSet(set, 'a', 'z'); AddToSet(set, '_', '_'); return true;
            // Blanks are the space and bytes 9 through 13, tab through carriage return.
            case 's': AddToSet(set, ' ', ' '); AddToSet(set, '\t', '\r'); return true;
            default: return false;
        }
    }

    // A ']' right after '[' or '[^' is a member, because first is still true; any later ']' closes
    // the set. Running out of pattern before the closing ']' fails.
    bool Bracket(Piece* piece) {
        uint16_t set, state;
        if (!NewSet(&set) || !Single(RS_SET, piece, &state)) return false;
        Program_->States[state].Set = set;
        bool negated = Position_ < Length_ && Pattern_[Position_] == '^';
        if (negated) ++Position_;
        bool first = true;
        for (;;) {
            if (Position_ >= Length_) return false;
            uint8_t c = static_cast<uint8_t>(Pattern_[Position_++]);
            if (c == ']' && !first) break;
            first = false;
            if (c == '\\') {
                if (Position_ >= Length_) return false;
                c = static_cast<uint8_t>(Pattern_[Position_++]);
                // A class escape adds its bytes and cannot start a range, so in [\d-z] the '-' is
                // read as a byte of its own.
                if (AddClass(set, static_cast<char>(c))) continue;
            }
            uint8_t last = c;
            // A '-' directly before ']' is not a range, so [a-] holds 'a' and '-'.
            if (Position_ + 1 < Length_ && Pattern_[Position_] == '-' && Pattern_[Position_ + 1] != ']') {
                last = static_cast<uint8_t>(Pattern_[Position_ + 1]);
                Position_ += 2;
                if (last == '\\') {
                    if (Position_ >= Length_) return false;
                    last = static_cast<uint8_t>(Pattern_[Position_++]);
                }
                // A reversed range such as z-a is malformed.
                if (last < c) return false;
            }
            AddToSet(set, c, last);
        }
        // The complement is taken over all 256 bits after every member is in, so [^a-z] matches
        // every other byte, including zero and bytes above 127.
        if (negated)
            for (uint8_t& b : Program_->Sets[set]) b = static_cast<uint8_t>(~b);
        return true;
    }

    bool Atom(Piece* piece) {
        // Sequence calls this only while Position_ < Length_ and the byte is neither '|' nor ')',
        // so this read stays in bounds.
        const uint8_t c = static_cast<uint8_t>(Pattern_[Position_++]);
        uint16_t state;
        switch (c) {
            case '(':
                if (!Alternatives(piece)) return false;
                // Alternatives stops at a ')' but leaves it in place, and the group consumes it
                // here.
                if (Position_ >= Length_ || Pattern_[Position_] != ')') return false;
                ++Position_;
                return true;
            case '*': case '+': case '?': return false;  // nothing to repeat
            case '.': return Single(RS_ANY, piece, &state);
            case '^': return Single(RS_TEXT_START, piece, &state);
            case '$': return Single(RS_TEXT_END, piece, &state);
            case '[': return Bracket(piece);
            case '\\': {
                if (Position_ >= Length_) return false;
                const char e = Pattern_[Position_++];
                uint16_t set;
                if (e == 'd' || e == 'w' || e == 's') {
                    if (!NewSet(&set) || !Single(RS_SET, piece, &state)) return false;
                    Program_->States[state].Set = set;
                    AddClass(set, e);
                    return true;
                }
                // Any other escaped byte is taken literally: \. matches a dot and \n matches the
                // letter n.
                if (!Single(RS_BYTE, piece, &state)) return false;
                Program_->States[state].Byte = static_cast<uint8_t>(e);
                return true;
            }
            default:
                if (!Single(RS_BYTE, piece, &state)) return false;
                Program_->States[state].Byte = c;
                return true;
        }
    }

    const char* Pattern_;
    uint32_t Length_;
    uint32_t Position_ = 0;
    RegexProgram* Program_;
};

// A pending byte test, paired with the text position where its match attempt started.
struct Thread {
    uint16_t State;
    uint32_t Start;
};

struct ThreadList {
    // kMaxStates entries suffice, because Add marks each state at most once per generation.
    Thread Entries[RegexProgram::kMaxStates];
    uint32_t Count;
};

// Found_ and the best bounds persist across positions, so each run serves a single Find.
class RegexRun {
public:
    RegexRun(const RegexProgram& program, const char* text, uint32_t length)
        : Program_(program), Text_(reinterpret_cast<const uint8_t*>(text)), Length_(length) {}

    bool Find(uint32_t* start, uint32_t* matchLength) {
        // Carried: the threads that passed the byte before, waiting at their next state; open:
        // the byte tests reachable at this position. Carried threads are added before a new
        // start, so each state keeps the earliest start that reaches it.
        ThreadList* carried = &Lists_[0];
        ThreadList* open = &Lists_[1];
        carried->Count = 0;
        // Generation_ is bumped before any mark is set, so a cleared mark of 0 never counts as
        // visited.
        for (uint32_t i = 0; i < Program_.StateCount; ++i) Marks_[i] = 0;
        for (uint32_t position = 0;; ++position) {
            ++Generation_;
            open->Count = 0;
            for (uint32_t i = 0; i < carried->Count; ++i) Add(open, carried->Entries[i].State, carried->Entries[i].Start, position);
            // New attempts start only until a match is found, since any later start would lose to
            // it.
            if (!Found_) Add(open, static_cast<uint16_t>(Program_.Start), position, position);
            // The break follows the adds so that anchors and matches at the end of the text are
            // still seen. Once a match exists and no thread is left, nothing can extend it.
            if (position == Length_ || (Found_ && open->Count == 0)) break;
            carried->Count = 0;
            const uint8_t byte = Text_[position];
            for (uint32_t i = 0; i < open->Count; ++i) {
                const Thread& t = open->Entries[i];
                // A thread that started after the best match cannot win, so it is dropped.
                if (Found_ && t.Start > BestStart_) continue;
                const RegexState& s = Program_.States[t.State];
                const bool passes = s.Kind == RS_ANY || (s.Kind == RS_BYTE && s.Byte == byte) ||
                                    (s.Kind == RS_SET && (Program_.Sets[s.Set][byte >> 3] & (1u << (byte & 7))) != 0);
                // Example: pattern ab on text xab. The attempt started at 1 passes 'a' at 1 and
                // 'b' at 2, then reaches the match at position 3, giving start 1 and length 2.
                if (passes) carried->Entries[carried->Count++] = Thread{s.Next, t.Start};
            }
        }
        if (!Found_) return false;
        *start = BestStart_;
        *matchLength = BestEnd_ - BestStart_;
        return true;
    }

private:
    // The free steps from one state at a text position; the byte tests they reach join the list.
    void Add(ThreadList* list, uint16_t first, uint32_t start, uint32_t position) {
        // A start later than the best match cannot win, so it is not expanded.
        if (Found_ && start > BestStart_) return;
        uint32_t depth = 0;
        Pending_[depth++] = first;
        while (depth > 0) {
            const uint16_t index = Pending_[--depth];
            // A state already marked in this generation was reached by an earlier entry of the
            // list, whose start is no later, so this arrival is dropped.
            if (index == kNoState || Marks_[index] == Generation_) continue;
            Marks_[index] = Generation_;
            const RegexState& s = Program_.States[index];
            switch (s.Kind) {
                case RS_SPLIT:
                    // Other is pushed first, so Next is expanded first.
                    Pending_[depth++] = s.Other;
                    Pending_[depth++] = s.Next;
                    break;
                case RS_JUMP: Pending_[depth++] = s.Next; break;
                case RS_TEXT_START: if (position == 0) Pending_[depth++] = s.Next; break;
                case RS_TEXT_END: if (position == Length_) Pending_[depth++] = s.Next; break;
                case RS_MATCH:
                    // A smaller start wins. At the same start a later position, and so a longer
                    // match, wins.
                    if (!Found_ || start < BestStart_ || (start == BestStart_ && position > BestEnd_)) {
                        Found_ = true;
                        BestStart_ = start;
                        BestEnd_ = position;
                    }
                    break;
                default: list->Entries[list->Count++] = Thread{index, start}; break;
            }
        }
    }

    const RegexProgram& Program_;
    const uint8_t* Text_;
    uint32_t Length_;
    ThreadList Lists_[2];
    uint32_t Marks_[RegexProgram::kMaxStates];
    // Every state is marked before its ways are pushed, so each is pushed at most twice.
    uint16_t Pending_[2 * RegexProgram::kMaxStates + 2];
    uint32_t Generation_ = 0;
    bool Found_ = false;
    uint32_t BestStart_ = 0;
    uint32_t BestEnd_ = 0;
};

}  // namespace

// Patterns longer than kMaxRegexPatternLength are refused before any state is built.
bool CompileRegex(const char* pattern, uint32_t length, RegexProgram* program) {
    if (length > kMaxRegexPatternLength) return false;
    RegexCompiler compiler(pattern, length, program);
    return compiler.Compile();
}

bool FindRegex(const RegexProgram& program, const char* text, uint32_t length, uint32_t* start, uint32_t* matchLength) {
    RegexRun run(program, text, length);
    return run.Find(start, matchLength);
}

}  // namespace qarn
