#pragma once

#include <cstddef>
#include <cstdint>

// The one nesting bound of the front end. Every recursive pass over a syntax tree (the parser,
// the statistics pre-pass, the semantic walk, the dump) recurses only into nesting: left-deep
// chains (`a+b+…`, `a.b.c…`, `f()()…`, tagged templates) are walked with an explicit stack.
// The parser refuses a source that nests deeper than `max_nesting_depth`; the parser and every
// later pass also stop where the native stack left falls under `nesting_stack_reserve`. Either
// way the error is `messages::nesting_too_deep`.
namespace vellum {

// Counted in the parser's nesting units: statements, assignment expressions, primary
// expressions, prefix operators, the right operands of `**`, patterns and class elements.
// A bracket costs two units (its primary expression and the assignment expression inside), and
// the statement around the outermost one a few more, so the 2,999 nested brackets that the
// compiler's nesting pre-scan admits parse. test262 needs fewer than 200 units.
// Measured native stack per level of source nesting (release build, g++ 12 -O3): the parser
// 160 to 920 bytes (`new ` 160, `a=` 190, `a?b:` 320, `a=>` 355, `[` 600, `(` 690, a class
// with a method 910), the semantic walk 785 to 1,620 bytes (`[` and `a?b:` 785, a function
// 880, `new ` 1,170, `a=>` 1,620); under ASan+UBSan (-O1) the parser 1.3 to 3.8 KiB and the
// walk 1.5 to 6 KiB. So the parser's deepest sources fit in about 2 MiB of a release thread,
// an 8 MiB thread analyses every nest but arrows past about 5,000, and a 1 MiB thread stops
// the deeper nests at the stack check, with the same error.
inline constexpr std::uint32_t max_nesting_depth = 6016;

// Stack kept free below the deepest level for the work done there (building the diagnostic,
// node allocation, the sanitizers' own frames).
#if defined(__SANITIZE_ADDRESS__)
inline constexpr std::size_t nesting_stack_reserve = 256 * 1024;
#else
inline constexpr std::size_t nesting_stack_reserve = 64 * 1024;
#endif

// The address under which the calling thread's frames count as out of stack: its stack's low
// end plus `nesting_stack_reserve`; 0 (no stack check) when the system cannot tell.
std::uintptr_t nesting_stack_floor();

// True when the caller's frame lies under `floor`.
[[gnu::always_inline]] inline bool below_stack_floor(std::uintptr_t floor)
{
    return reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0)) < floor;
}

// The stack check of a recursive pass after the parse (statistics, semantic walk): the tree
// it walks is no deeper than the parser's bound allowed, so the pass counts nothing and only
// checks, at each level, the native stack left, which its own frames may use up sooner.
class StackCheck {
public:
    StackCheck()
        : m_floor(nesting_stack_floor())
    {
    }
    // True when the caller's frame lies under the floor: the pass must stop.
    [[nodiscard, gnu::always_inline]] bool exhausted() const { return below_stack_floor(m_floor); }

private:
    std::uintptr_t m_floor;
};

}
