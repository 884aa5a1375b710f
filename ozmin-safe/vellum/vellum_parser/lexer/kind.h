#pragma once

#include <cstdint>
#include <string_view>

namespace vellum::lexer {

// Token kinds. The numbering is fixed: the grammar tests kinds by range (words 5-91,
// contextual words 39-88, punctuators 92-148, numeric literals 149-159).
enum class Kind : std::uint8_t {
    Eof, // 0
    Undetermined, // 1
    Skip, // 2
    HashbangComment, // 3
    Ident, // 4
    Await, // 5
    Break, // 6
    Case, // 7
    Catch, // 8
    Class, // 9
    Const, // 10
    Continue, // 11
    Debugger, // 12
    Default, // 13
    Delete, // 14
    Do, // 15
    Else, // 16
    Enum, // 17
    Export, // 18
    Extends, // 19
    Finally, // 20
    For, // 21
    Function, // 22
    If, // 23
    Import, // 24
    In, // 25
    Instanceof, // 26
    New, // 27
    Return, // 28
    Super, // 29
    Switch, // 30
    This, // 31
    Throw, // 32
    Try, // 33
    Typeof, // 34
    Var, // 35
    Void, // 36
    While, // 37
    With, // 38
    Async, // 39
    From, // 40
    Get, // 41
    Meta, // 42
    Of, // 43
    Set, // 44
    Target, // 45
    Accessor, // 46
    Source, // 47
    Defer, // 48
    Abstract, // 49
    As, // 50
    Asserts, // 51
    Assert, // 52
    Any, // 53
    Boolean, // 54
    Constructor, // 55
    Declare, // 56
    Infer, // 57
    Intrinsic, // 58
    Is, // 59
    KeyOf, // 60
    Module, // 61
    Namespace, // 62
    Never, // 63
    Out, // 64
    Readonly, // 65
    Require, // 66
    Number, // 67
    Object, // 68
    Satisfies, // 69
    String, // 70
    Symbol, // 71
    Type, // 72
    Undefined, // 73
    Unique, // 74
    Using, // 75
    Unknown, // 76
    Global, // 77
    BigInt, // 78
    Override, // 79
    Implements, // 80
    Interface, // 81
    Let, // 82
    Package, // 83
    Private, // 84
    Protected, // 85
    Public, // 86
    Static, // 87
    Yield, // 88
    True, // 89
    False, // 90
    Null, // 91
    Amp, // 92
    Amp2, // 93
    Amp2Eq, // 94
    AmpEq, // 95
    Bang, // 96
    Caret, // 97
    CaretEq, // 98
    Colon, // 99
    Comma, // 100
    Dot, // 101
    Dot3, // 102
    Eq, // 103
    Eq2, // 104
    Eq3, // 105
    GtEq, // 106
    LAngle, // 107
    LBrack, // 108
    LCurly, // 109
    LParen, // 110
    LtEq, // 111
    Minus, // 112
    Minus2, // 113
    MinusEq, // 114
    Neq, // 115
    Neq2, // 116
    Percent, // 117
    PercentEq, // 118
    Pipe, // 119
    Pipe2, // 120
    Pipe2Eq, // 121
    PipeEq, // 122
    Plus, // 123
    Plus2, // 124
    PlusEq, // 125
    Question, // 126
    Question2, // 127
    Question2Eq, // 128
    QuestionDot, // 129
    RAngle, // 130
    RBrack, // 131
    RCurly, // 132
    RParen, // 133
    Semicolon, // 134
    ShiftLeft, // 135
    ShiftLeftEq, // 136
    ShiftRight, // 137
    ShiftRight3, // 138
    ShiftRight3Eq, // 139
    ShiftRightEq, // 140
    Slash, // 141
    SlashEq, // 142
    Star, // 143
    Star2, // 144
    Star2Eq, // 145
    StarEq, // 146
    Tilde, // 147
    Arrow, // 148
    Decimal, // 149
    Float, // 150
    Binary, // 151
    Octal, // 152
    Hex, // 153
    PositiveExponential, // 154
    NegativeExponential, // 155
    DecimalBigInt, // 156
    BinaryBigInt, // 157
    OctalBigInt, // 158
    HexBigInt, // 159
    Str, // 160
    RegExp, // 161
    NoSubstitutionTemplate, // 162
    TemplateHead, // 163
    TemplateMiddle, // 164
    TemplateTail, // 165
    PrivateIdentifier, // 166
    JSXText, // 167
    At, // 168
};

inline constexpr int kind_count = 169;

// The text that names the kind in "Expected" diagnostics ("EOF", "Identifier", ";").
std::string_view kind_display_text(Kind kind);
// The kind's own name, for dumps ("Ident", "Semicolon").
std::string_view kind_name(Kind kind);

inline constexpr bool is_word(Kind kind) { return kind >= Kind::Await && kind <= Kind::Null; }
// An identifier, or a contextual or strict-mode reserved word lexed as its own kind.
inline constexpr bool is_identifier_like(Kind kind)
{
    return kind == Kind::Ident || (kind >= Kind::Async && kind <= Kind::Yield);
}
// Reserved words that are never identifiers (`await` and `yield` excluded: they depend on context).
inline constexpr bool is_reserved_keyword(Kind kind)
{
    return (kind >= Kind::Break && kind <= Kind::With) || (kind >= Kind::True && kind <= Kind::Null);
}
inline constexpr bool is_numeric_literal(Kind kind) { return kind >= Kind::Decimal && kind <= Kind::HexBigInt; }
inline constexpr bool is_bigint_literal(Kind kind) { return kind >= Kind::DecimalBigInt && kind <= Kind::HexBigInt; }
// A token that begins an operand, so that `await` or `yield` before it on the same line is an
// operator even where it would be a name: an identifier, a word other than `in` and
// `instanceof`, a number, a string or a regular-expression literal.
inline constexpr bool starts_operand(Kind kind)
{
    return kind == Kind::Ident || (is_word(kind) && kind != Kind::In && kind != Kind::Instanceof)
        || is_numeric_literal(kind) || kind == Kind::Str || kind == Kind::RegExp;
}
// Any word or identifier: what may stand as a property name after "." or in an object key.
inline constexpr bool is_identifier_name(Kind kind) { return kind == Kind::Ident || is_word(kind); }

}
