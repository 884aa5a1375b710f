#pragma once

#include <gmp.h>

#include "ozmin-safe/ozmin_vm/ecmascript/execution/agent.h"

namespace ozmin::vm {

// An mpz_t that clears itself.
class BigInteger {
public:
    BigInteger() { mpz_init(m_value); }
    ~BigInteger() { mpz_clear(m_value); }
    BigInteger(BigInteger const&) = delete;
    BigInteger& operator=(BigInteger const&) = delete;
    operator mpz_ptr() { return m_value; }
    mpz_ptr get() { return m_value; }

private:
    mpz_t m_value;
};

// The double nearest to an integer, rounded once: the top 64 bits of the magnitude with a
// sticky bit for everything below them, so 2^117 + 2^64 + 1 gives 2^117 + 2^65.
double mpz_to_f64_rounded(mpz_srcptr value);

// A built-in's Number argument as a double: an Integer directly, else through ToNumber.
JsResult<double> argument_to_f64(Agent& agent, Value value);

// The double of a Number value.
double f64_of(Agent& agent, Value number);

// A computed double as a Number value (its canonical form).
Value number_of(Agent& agent, double x);

}
