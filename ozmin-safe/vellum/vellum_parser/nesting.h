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
// 160 to 990 bytes (`if(a)` 160, `new ` 175, `a=` 190, `a?b:` 320, `{` 335, `a=>` 350, a
// function 400, `[` 590, `(` 720, a class with a method 990), the semantic walk (the
// statistics pre-pass included) 65 to 705 bytes (`{` 65, `new ` and `(` 210, a function 240,
// `a=`, `a?b:` and `[` 255, `a=>` 350, a class with a method 705); under ASan+UBSan (-O1) the
// parser 0.8 to 4 KiB and the walk 0.8 to 6.9 KiB. At the deepest nests the parser admits
// (6,010 levels of most shapes, 3,000 of `[`, `(` or a class with a method) the
// parser takes at most 2.9 MiB of a release thread (the classes) and the walk at most 2.1 MiB
// (the arrows), so an 8 MiB thread parses and analyses every nest the parser admits, and a
// 1 MiB thread stops the deeper nests at the stack check, with the same error.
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
