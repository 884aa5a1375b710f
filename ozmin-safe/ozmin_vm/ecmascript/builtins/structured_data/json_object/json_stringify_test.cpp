#include <string>

#include <gtest/gtest.h>

#include "tools/ozmin/shell_testing.h"

namespace ozmin::vm {
namespace {

// What a program prints through the shell's test runner (under the collector's stress
// schedule that `OZMIN_TEST_GC_STRESS` names, if any), errors after the output.
std::string printed(std::string const& source)
{
    shell::shell_testing::Outcome outcome = shell::shell_testing::run("var J = JSON.stringify; " + source);
    return outcome.out + outcome.err;
}

struct Case {
    char const* source;
    char const* printed;
};

// Plain objects and arrays are read in place; every way script can change them mid-way
// (getters, toJSON, the replacer, proxies) must give what ECMA-262's [[Get]] walk gives.
TEST(JsonStringify, values_read_in_place_agree_with_the_general_walk)
{
    Case const cases[] = {
        { R"(print(J({a:1,b:"x",c:[1,"y",null,true],d:{e:false}})))",
            "{\"a\":1,\"b\":\"x\",\"c\":[1,\"y\",null,true],\"d\":{\"e\":false}}\n" },
        { R"(var o={a:1}; Object.defineProperty(o,'h',{value:2,enumerable:false}); o[Symbol()]=3;
             o.u=undefined; o.f=function(){}; print(J(o)))",
            "{\"a\":1}\n" },
        { R"(print(J([undefined, function(){}, Symbol()])))", "[null,null,null]\n" },
        { R"(print(J({b:1, 2:2, a:3, 1:4})))", "{\"1\":4,\"2\":2,\"b\":1,\"a\":3}\n" },
        { R"(print(J([0, -0, 1.5, 1e21, NaN, -Infinity, -1, 2**53, 0.1, 5e-7])))",
            "[0,0,1.5,1e+21,null,null,-1,9007199254740992,0.1,5e-7]\n" },
        { R"(print(J("q\"b\\c\n\u0001\u007f\ud800\udc00\ud800x\u00e9")))",
            "\"q\\\"b\\\\c\\n\\u0001\x7f\xF0\x90\x80\x80\\ud800x\xC3\xA9\"\n" },
        { R"(print(J([new Number(3), new String('s'), new Boolean(false)])))", "[3,\"s\",false]\n" },
        // A getter deletes, rewrites, replaces or re-adds a later key: the key list stays
        // the one listed first, each value is read when its turn comes.
        { R"(var o={a:1, get b(){ delete o.c; return 2; }, c:3, d:4}; print(J(o)))", "{\"a\":1,\"b\":2,\"d\":4}\n" },
        { R"(var o={a:1, get b(){ o.z=9; return 2; }}; print(J(o)))", "{\"a\":1,\"b\":2}\n" },
        { R"(var o={get a(){ o.b=5; return 1; }, b:2}; print(J(o)))", "{\"a\":1,\"b\":5}\n" },
        { R"(var o={get a(){ Object.defineProperty(o,'b',{get(){return 7}}); return 1; }, b:2}; print(J(o)))",
            "{\"a\":1,\"b\":7}\n" },
        { R"(var o={get a(){ delete o.b; o.b=3; return 1; }, b:2, c:4}; print(J(o)))", "{\"a\":1,\"b\":3,\"c\":4}\n" },
        { R"(var o={get a(){ Object.defineProperty(o,'b',{enumerable:false}); return 1; }, b:2}; print(J(o)))",
            "{\"a\":1,\"b\":2}\n" },
        { R"(var o={a:1,b:2}; print(J(o, function(k,v){ if (k==='a') delete this.b; return v; })))", "{\"a\":1}\n" },
        // toJSON: found on a prototype, and added to a shared prototype part-way through.
        { R"(Object.prototype.toJSON = function(){ return 'P'; }; print(J({a:1})))", "\"P\"\n" },
        { R"(var p={}; var a=Object.create(p); a.x=1; var b=Object.create(p); b.x=2;
             var c={get k(){ p.toJSON=function(){ return 'T'; }; return 0; }}; print(J([a,c,b,a])))",
            "[{\"x\":1},{\"k\":0},\"T\",\"T\"]\n" },
        { R"(Array.prototype.toJSON = function(){ return this.length; }; print(J({a:[1,2,3]})))", "{\"a\":3}\n" },
        // Arrays: the length read once, holes through the prototype, element getters.
        { R"(var arr=[{get g(){ arr.length=1; return 0; }}, 2, 3]; print(J(arr)))", "[{\"g\":0},null,null]\n" },
        { R"(Array.prototype[1]='p'; print(J([0,,2])))", "[0,\"p\",2]\n" },
        { R"(var a=[1]; Object.defineProperty(a,'1',{get(){ return 'g'; }, enumerable:true}); print(J(a)))",
            "[1,\"g\"]\n" },
        { R"(var arr=[1,2]; print(J([{get g(){ arr[1]={n:arr.length}; return 0; }}, arr])))",
            "[{\"g\":0},[1,{\"n\":2}]]\n" },
        // Cycles, also one reached through a getter after script ran.
        { R"(var o={}; o.self=[o]; try { J(o); } catch (e) { print(e instanceof TypeError); })", "true\n" },
        { R"(var o={a:{}}; o.a.b={get c(){ return o; }}; try { J(o); } catch (e) { print(e instanceof TypeError); })",
            "true\n" },
        { R"(var o={a:[]}; print(J([o.a, o.a, {get g(){ return o.a; }}])))", "[[],[],{\"g\":[]}]\n" },
        // Proxies, replacers and the gap.
        { R"(print(J(new Proxy({a:1,b:[2]}, {}))))", "{\"a\":1,\"b\":[2]}\n" },
        { R"(var log=[]; var p=new Proxy({a:1,b:2}, { ownKeys(t){ log.push('keys'); return Reflect.ownKeys(t); },
             getOwnPropertyDescriptor(t,k){ log.push('desc '+k); return Reflect.getOwnPropertyDescriptor(t,k); },
             get(t,k){ log.push('get '+String(k)); return Reflect.get(t,k); } });
             J(p); print(log.join()))",
            "get toJSON,keys,desc a,desc b,get a,get b\n" },
        { R"(print(J({a:1,b:{c:2}}, function(k,v){ return typeof v==='number' ? v*10 : v; })))",
            "{\"a\":10,\"b\":{\"c\":20}}\n" },
        { R"(print(J({b:1,a:2,c:3}, ['a','b'])))", "{\"a\":2,\"b\":1}\n" },
        { R"(print(J({a:[1,{b:2}],c:{}}, null, 2)))",
            "{\n  \"a\": [\n    1,\n    {\n      \"b\": 2\n    }\n  ],\n  \"c\": {}\n}\n" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.source);
        EXPECT_EQ(printed(c.source), c.printed);
    }
}

}
}
