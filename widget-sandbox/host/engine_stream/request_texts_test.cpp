/*
 * Checks the exact text of both frame builders against literal JSON, since member order and the
 * absence of unset members are part of what is compared. Each test walks a table of cases and
 * names the current row through SCOPED_TRACE, so a mismatch points at its input.
 */
#include <string>

#include <gtest/gtest.h>

#include "widget-sandbox/host/engine_stream/request_texts.h"

using namespace widget_sandbox::host;

TEST(RequestTexts, wallet_requests_keep_their_member_order_and_leave_out_absent_members)
{
    struct Case {
        std::string_view name;
        WalletRequest request;
        std::string_view expected;
    };
    SignDataParams every_sign_member { "cell", "t", "b", "s", "c", "-239", "me" };
    // Every member but type stays unset, so the parameters shrink to {"type":"text"}.
    SignDataParams type_only;
    type_only.type = "text";
    SendTransactionParams transaction;
    transaction.valid_until = 1700000000;
    transaction.from = "me";
    // The first message leaves both optional members out and the second sets them, so one array
    // shows both shapes.
    transaction.messages = { { "EQa", "100", std::nullopt, std::nullopt }, { "EQb", "5", "p", "si" } };
    Case const cases[] = {
        { "sign data, type only", { type_only, "r" }, R"([1,"signData",{"type":"text"},"r"])" },
        { "sign data, every member", { every_sign_member, "" },
            R"([1,"signData",{"type":"cell","text":"t","bytes":"b","schema":"s","cell":"c","network":"-239","from":"me"},""])" },
        { "transaction without messages", { SendTransactionParams {}, "x" },
            R"([1,"sendTransaction",{"messages":[]},"x"])" },
        { "transaction", { transaction, "q\"" },
            R"([1,"sendTransaction",{"valid_until":1700000000,"from":"me","messages":[{"address":"EQa","amount":"100"},{"address":"EQb","amount":"5","payload":"p","stateInit":"si"}]},"q\""])" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(wallet_request_text(c.request), c.expected);
    }
}

TEST(RequestTexts, a_storage_commit_names_local_only_for_exactly_local)
{
    struct Case {
        std::string_view area;
        TextMap content;
        std::string_view expected;
    };
    // "Local" differs from "local" only in case and still becomes "session". In the third row b is
    // listed before a, yet a comes first in the text because the map is ordered by key.
    Case const cases[] = {
        { "local", {}, R"({"local":{}})" },
        { "Local", { { "k", "v" } }, R"({"session":{"k":"v"}})" },
        { "session", { { "b", "2" }, { "a", "1\n" } }, R"({"session":{"a":"1\n","b":"2"}})" },
        { "", {}, R"({"session":{}})" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.area);
        EXPECT_EQ(storage_commit_text(c.area, c.content), c.expected);
    }
}
