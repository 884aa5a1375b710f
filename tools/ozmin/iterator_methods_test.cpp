// Iterator and %Iterator.prototype%'s consuming methods through the shell: what each method
// gives, when it calls the iterator's return, the texts of its errors, and the constructor
// that only subclasses may use.

#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "tools/ozmin/shell.h"

namespace ozmin::shell {
namespace {

// Runs short scripts, each in a new Shell, and compares the exit status and the printed text with
// what the case expects. A case pairs a label and a script with its exact output, and
// expect_outputs takes the list in order; nothing passes from one case to the next, because the
// shell and both streams are made anew. Scripts watch closing by counting calls of their
// iterator's own return, and they catch the errors they provoke and print the messages, so an
// expected throw still ends with status 0.
struct Case {
    char const* name;
    char const* source;
    // The whole output, not a part of it: print puts a space between its arguments and ends with a
    // newline, so a script that prints twice needs two lines here.
    char const* out;
};

void expect_outputs(std::initializer_list<Case> cases)
{
    for (Case const& test : cases) {
        std::ostringstream out;
        std::ostringstream err;
        // Both streams are declared before the shell and so are destroyed after it.
        Shell shell(Options {}, out, err);
        int status = shell.run_source(test.source);
        // The error text is only shown when the status is wrong; it is not compared. EXPECT lets
        // the remaining cases run after a failure.
        EXPECT_EQ(status, 0) << test.name << ": " << err.str();
        EXPECT_EQ(out.str(), test.out) << test.name;
    }
}

TEST(IteratorMethods, consume_their_iterator_and_close_it_where_they_stop)
{
    // In the reduce case, 1 becomes the accumulator and the counter starts at 1, so the steps give
    // 1 + 2 * 1 = 3 and 3 + 3 * 2 = 9. An initial value passed as undefined still counts as one,
    // which is why the empty generator gives undefined there and throws without it. In the
    // non-callable case the next getter throws 1, which has no message: the expected text
    // therefore also shows that the predicate is checked before next is read.
    expect_outputs({
        { "every calls the predicate until a falsy result and closes once",
            "var closed = 0, seen = []; var it = Object.create(Iterator.prototype); var values = [1, 0, 2], k = 0;"
            "it.next = function () { return k < 3 ? { value: values[k++], done: false } : { done: true }; };"
            "it.return = function () { closed++; return {}; };"
            "print(it.every(function (v, c) { seen.push(c); return v; }), seen.join(), closed);",
            "false 0,1 1\n" },
        { "some and find stop at the first truthy result; find gives the value",
            "function* g() { yield 0; yield 5; yield 7; }"
            "print(g().some(v => v > 4), g().find(v => v > 4), g().find(v => v > 9), g().every(v => v < 9));",
            "true 5 undefined true\n" },
        { "a throwing predicate closes the iterator, whose own error is ignored",
            "var it = { __proto__: Iterator.prototype, next() { return { value: 1, done: false }; },"
            " return() { throw new Error('from return'); } };"
            "try { it.forEach(function () { throw new Error('from predicate'); }); } catch (e) { print(e.message); }",
            "from predicate\n" },
        { "a throwing next is passed on without closing",
            "var closed = 0; var it = { __proto__: Iterator.prototype, next() { throw new Error('next'); },"
            " return() { closed++; return {}; } };"
            "try { it.toArray(); } catch (e) { print(e.message, closed); }",
            "next 0\n" },
        { "a non-callable predicate closes this before throwing",
            "var closed = 0; var it = { __proto__: Iterator.prototype, get next() { throw 1; }, return() { closed++; "
            "return {}; } };"
            "try { it.every(1); } catch (e) { print(e.message, closed); }"
            "try { it.forEach(); } catch (e) { print(e.message); }"
            "try { it.reduce(); } catch (e) { print(e.message); }"
            "try { Iterator.prototype.some.call(1, x => x); } catch (e) { print(e.message); }",
            "'predicate' is not callable 1\n'procedure' is not callable\n'reducer' is not callable\n"
            "'this' is not an object\n" },
        { "reduce with and without an initial value",
            "function* g() { yield 1; yield 2; yield 3; } function* none() {}"
            "print(g().reduce((a, v, c) => a + v * c), g().reduce((a, v) => a + v, 10), none().reduce(a => a, "
            "undefined));"
            "try { none().reduce(a => a); } catch (e) { print(e.message); }",
            "9 16 undefined\n'this' was done\n" },
        { "toArray of a generator and of an iterator without next",
            "function* g() { yield 1; yield 2; } print(g().toArray().join(), [1, 2].values().toArray().join());"
            "try { Iterator.prototype.toArray.call({ next: 1 }); } catch (e) { print(e.message); }",
            "1,2 1,2\nnot a function\n" },
        { "the Iterator constructor is only for subclasses",
            "class I extends Iterator {} var i = new I(); print(i instanceof I, Object.getPrototypeOf(I.prototype) === "
            "Iterator.prototype);"
            "try { new Iterator(); } catch (e) { print(e.message); } try { Iterator(); } catch (e) { print(e.message); "
            "}"
            "print(typeof Iterator.prototype.map, typeof Iterator.from);",
            "true true\nIterator constructor can't be used directly\nIterator Constructor requires 'new'\n"
            "undefined undefined\n" },
    });
}

}
}
