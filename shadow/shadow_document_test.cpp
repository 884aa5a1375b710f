/*
 * Feeds JSON command batches to a ShadowDocument and checks the node store, the budgets and the
 * calls made to its host. A typical test builds a document and a RecordingHost, sends JSON text
 * through apply, then reads nodes by id with node_of or by slot with live_node_at. State carries
 * over from batch to batch within a test, so later expectations depend on earlier commands. The
 * budget tests either build large batches directly as JsonValue objects or overwrite the
 * document's counters to start at a limit.
 */
#include <cmath>

#include <gtest/gtest.h>

#include "shadow/shadow_document.h"
#include "shadow/testing/batch_support.h"

namespace shadow {
namespace {

using testing::apply;
using testing::node_of;
using testing::RecordingHost;
using Details = std::vector<std::string>;

// Slots 0 to 2 exist before any command and have no entry in node_ids, which is why that map is
// empty while slots holds three nodes.
TEST(ShadowDocument, NewDocumentHoldsTheFixedNodes)
{
    ShadowDocument document(1);
    ASSERT_EQ(document.slots.size(), 3u);
    EXPECT_EQ(live_node_at(document.slots, 0).name, "html");
    EXPECT_EQ(live_node_at(document.slots, 0).children, (std::vector<Slot> { 1, 2 }));
    EXPECT_EQ(live_node_at(document.slots, 1).parent, Slot(0));
    EXPECT_EQ(live_node_at(document.slots, 2).name, "body");
    EXPECT_TRUE(document.patchable);
    EXPECT_TRUE(document.node_ids.empty());
}

TEST(ShadowDocument, CreationCommands)
{
    ShadowDocument document(2);
    RecordingHost host;
    // The second creation reuses id 5. It is ignored without a violation, so the first text stays
    // and only one id is registered.
    EXPECT_EQ(
        apply(document, host, R"([{"op":"text","id":5,"data":"a"},{"op":"text","id":5,"data":"b"}])"), Details {});
    EXPECT_EQ(node_of(document, 5).text, "a");
    EXPECT_EQ(document.node_ids.size(), 1u);

    EXPECT_EQ(apply(document, host, R"([{"op":"el","id":6,"tag":"DIV"}])"), Details {});
    EXPECT_EQ(node_of(document, 6).name, "div");
    EXPECT_FALSE(node_of(document, 6).parent.has_value());
    // Each entry is spliced into the batch as raw JSON, so the quotes belong to the value: the
    // last one arrives as the number 3, not as a string.
    for (std::string const& tag :
        std::vector<std::string> { R"("1a")", R"("")", "\"" + std::string(65, 'a') + "\"", "3" }) {
        std::string batch = R"([{"op":"el","id":7,"tag":)" + tag + "}]";
        EXPECT_EQ(apply(document, host, batch), Details { "element name" }) << tag;
    }
    // A refused creation must not leave its id behind, or a later valid creation with id 7 would
    // be taken for a duplicate.
    EXPECT_FALSE(document.slot_of(7));

    // Event handlers dropped, style parsed, repeated names kept.
    apply(document, host,
        R"([{"op":"el","id":8,"tag":"p","attrs":[["onclick","x"],["ONload","y"],["style","color: red"],["id","a"],["id","b"],["o","k"],[1,"z"],["lone"]]}])");
    // The handler test ignores case ("ONload" goes too) but needs more than a leading "o", since
    // the attribute "o" stays. The style value ends up in declarations instead of attributes, and
    // the pairs with a numeric name or no value are skipped.
    auto const& p = node_of(document, 8);
    EXPECT_EQ(p.attributes, (std::vector<Attribute> { { "id", "a" }, { "id", "b" }, { "o", "k" } }));
    EXPECT_EQ(p.declarations, (std::vector<Declaration> { { "color", "red" } }));

    apply(document, host,
        R"([{"op":"el","id":9,"tag":"img"},{"op":"el","id":10,"tag":"img","ns":"svg"},{"op":"comment","id":11,"data":"c"}])");
    // Only image 9 is queued; image 10 has the same tag but lives in the svg namespace.
    EXPECT_EQ(document.pending_images, (std::vector<NodeId> { 9 }));
    EXPECT_EQ(node_of(document, 10).svg, 1);
    EXPECT_EQ(node_of(document, 11).kind, NodeKind::Comment);
    EXPECT_TRUE(document.layout_dirty);
}

// A usable id is a JSON number that fits a signed 32-bit integer once its fraction is dropped
// toward zero; anything else becomes 0. So -5.7 gives -5 and -2147483648.5 still fits as
// -2147483648, while -2147483649 is one too low and gives 0.
TEST(ShadowDocument, NodeIdConversion)
{
    struct Case {
        std::string_view id;
        NodeId expected;
    };
    Case const cases[] = {
        { "2147483648", 0 },
        { "2147483647", 2147483647 },
        { "-2147483649", 0 },
        { "-2147483648.5", -2147483648 },
        { "\"5\"", 0 },
        { "0.9", 0 },
        { "-5.7", -5 },
        { "null", 0 },
    };
    for (auto const& c : cases) {
        auto value = widget_sandbox::json::json_parse_text(c.id, 8, widget_sandbox::json::LoneSurrogates::Replace);
        ASSERT_TRUE(value) << c.id;
        EXPECT_EQ(convert_node_id(&*value), c.expected) << c.id;
    }
    // JSON text has no way to write NaN, so this value is built directly. The null pointer below
    // stands for a command without an id.
    JsonValue const nan = JsonValue::number(std::nan(""));
    EXPECT_EQ(convert_node_id(&nan), 0);
    EXPECT_EQ(convert_node_id(nullptr), 0);
}

TEST(ShadowDocument, Adoption)
{
    ShadowDocument document(3);
    RecordingHost host;
    apply(document, host,
        R"([{"op":"el","id":40,"adopt":"body","attrs":[["class","a"],["class","b"],["onclick","x"]]}])");
    EXPECT_EQ(document.slot_of(40), Slot(2));
    EXPECT_EQ(live_node_at(document.slots, 2).id, 40);
    // On an adopted node a repeated name overwrites the earlier value, unlike on a created
    // element, where both entries are kept.
    EXPECT_EQ(live_node_at(document.slots, 2).attributes, (std::vector<Attribute> { { "class", "b" } }));
    EXPECT_FALSE(document.patchable);
    // Id 40 already names the body, so this adoption is ignored and slot 1 keeps id 0.
    apply(document, host, R"([{"op":"el","id":40,"adopt":"head"}])");
    EXPECT_EQ(live_node_at(document.slots, 1).id, 0);
    // Neither "HTML" nor "main" adopts anything, and the valid tag given with id 42 does not turn
    // the command into an ordinary creation.
    apply(document, host, R"([{"op":"el","id":41,"adopt":"HTML"},{"op":"el","id":42,"adopt":"main","tag":"div"}])");
    EXPECT_FALSE(document.slot_of(41));
    EXPECT_FALSE(document.slot_of(42));
    // A new id replaces the old one.
    apply(document, host, R"([{"op":"el","id":43,"adopt":"body"}])");
    EXPECT_FALSE(document.slot_of(40));
    EXPECT_EQ(document.slot_of(43), Slot(2));
    // Adopted nodes are never moved or removed.
    apply(document, host, R"([{"op":"rm","id":43},{"op":"ins","id":43,"parent":43}])");
    EXPECT_EQ(live_node_at(document.slots, 2).parent, Slot(0));
}

// Once 50000 nodes exist, a further creation is dropped without a violation, yet edits to existing
// nodes must go on working.
TEST(ShadowDocument, NodeLimitIgnoresCreationsButNotEdits)
{
    ShadowDocument document(4);
    RecordingHost host;
    std::vector<JsonValue> batch;
    for (int i = 1; i <= 50000; ++i) {
        JsonValue command = JsonValue::object();
        command.set_str("op", "comment");
        command.set_i32("id", i);
        batch.push_back(std::move(command));
    }
    std::vector<JsonValue> violations;
    document.apply_batch(batch, host, violations);
    EXPECT_EQ(document.node_ids.size(), 50000u);
    EXPECT_EQ(
        apply(document, host, R"([{"op":"el","id":60000,"tag":"div"},{"op":"data","id":7,"data":"x"}])"), Details {});
    EXPECT_FALSE(document.slot_of(60000));
    EXPECT_EQ(node_of(document, 7).text, "x");
}

TEST(ShadowDocument, TextBudget)
{
    // Runs are neither bytes nor characters: "a b" counts 3, two spaces collapse into 1, and two
    // three-byte characters count 3.
    EXPECT_EQ(count_text_runs("a b"), 3u);
    EXPECT_EQ(count_text_runs("  "), 1u);
    EXPECT_EQ(count_text_runs("\xe2\x82\xac\xe2\x82\xac"), 3u);

    ShadowDocument document(5);
    RecordingHost host;
    apply(document, host, R"([{"op":"text","id":1,"data":")" + std::string(100, 'x') + R"("}])");
    // Setting the counter to its limit avoids building that much text. Replacing 100 bytes with 50
    // is still accepted, because the old text is given back: limit - 100 + 50 = limit - 50.
    document.text_bytes = limits::text_bytes;
    EXPECT_EQ(apply(document, host, R"([{"op":"data","id":1,"data":")" + std::string(50, 'y') + R"("}])"), Details {});
    EXPECT_EQ(document.text_bytes, limits::text_bytes - 50);
    // With the budget full again, a single new byte is refused and id 2 stays free. The comment
    // node after it passes, since comment data is not charged to text_bytes.
    document.text_bytes = limits::text_bytes;
    EXPECT_EQ(apply(document, host, R"([{"op":"text","id":2,"data":"z"}])"), Details { "text limit" });
    EXPECT_FALSE(document.slot_of(2));
    EXPECT_EQ(apply(document, host, R"([{"op":"comment","id":3,"data":"z"}])"), Details {});
    EXPECT_TRUE(document.slot_of(3));
}

// Builds `count` "data" commands of `bytes` bytes each. They all name id 999, which the size test
// never creates, so they add to the size estimate without changing a node.
std::vector<JsonValue> data_commands(size_t count, size_t bytes)
{
    std::vector<JsonValue> batch;
    for (size_t i = 0; i < count; ++i) {
        JsonValue command = JsonValue::object();
        command.set_str("op", "data");
        command.set_i32("id", 999);
        command.set("data", JsonValue::string(std::string(bytes, 'd')));
        batch.push_back(std::move(command));
    }
    return batch;
}

TEST(ShadowDocument, SizeBudgetRecountsThenFails)
{
    ShadowDocument document(6);
    RecordingHost host;
    std::vector<JsonValue> violations;
    // A 16 MiB + 1 byte command (on an unknown id) fits while the estimate has room.
    document.apply_batch(data_commands(1, limits::size_one_command + 1), host, violations);
    EXPECT_FALSE(document.failed);
    EXPECT_EQ(document.size_estimate, limits::size_one_command + 1);
    // No room left: a one-byte command recounts the nearly empty document and goes on.
    document.size_estimate = limits::size_estimate + 1;
    document.apply_batch(data_commands(1, 1), host, violations);
    EXPECT_FALSE(document.failed);
    // The recount replaces the inflated estimate with the real content, which is one record charge
    // for each of the three fixed nodes, and the new byte is added on top.
    EXPECT_EQ(document.size_estimate, 3 * limits::record_bytes + 1);
    // Over 16 MiB in one command then fails, however empty the document.
    document.size_estimate = limits::size_estimate + 1;
    document.apply_batch(data_commands(1, limits::size_one_command + 1), host, violations);
    EXPECT_TRUE(document.failed);
    EXPECT_TRUE(document.frozen);
    EXPECT_TRUE(document.fatal);
    EXPECT_TRUE(document.relayout_pending);
    EXPECT_EQ(document.freeze_reason, "Document limit exceeded");
    // Failing also tells the host, exactly once, to drop what it holds pending. The message is
    // queued in pending_violations, and its 96 bytes are the three fixed records of 32 bytes each.
    EXPECT_EQ(host.discards, 1);
    ASSERT_EQ(document.pending_violations.size(), 1u);
    EXPECT_EQ(
        document.pending_violations[0], "tree limit: 96 bytes of text, attributes and styles, 16777217 more in one op");
    // Later commands change nothing.
    EXPECT_EQ(apply(document, host, R"([{"op":"el","id":1,"tag":"div"},{"op":"el","id":2,"tag":"1"}])"), Details {});
    EXPECT_FALSE(document.slot_of(1));
    EXPECT_EQ(document.pending_violations.size(), 1u);
}

TEST(ShadowDocument, EmptyAttributesCountTowardTheBudget)
{
    // 4096 empty attributes per element: the record charge fails the document long
    // before 50000 such elements exist.
    ShadowDocument document(7);
    RecordingHost host;
    JsonValue attrs = JsonValue::array();
    for (int i = 0; i < 4096; ++i) {
        attrs.push(JsonValue::array({ JsonValue::string("a" + std::to_string(i)), JsonValue::string("") }));
    }
    std::vector<JsonValue> violations;
    int created = 0;
    for (int i = 1; i <= 50000 && !document.failed; ++i) {
        JsonValue command = JsonValue::object();
        command.set_str("op", "el");
        command.set_i32("id", i);
        command.set_str("tag", "b");
        command.set("attrs", attrs);
        // Commands go in one at a time so that the loop stops right after the one that fails the
        // document, leaving its number in `created`.
        document.apply_command(command, host, violations);
        created = i;
    }
    EXPECT_TRUE(document.failed);
    EXPECT_LT(created, 500);
    // The document may pass the exact limit by the command that broke it, but by no more than one
    // command's allowance.
    EXPECT_LE(document.recount_size(), limits::size_exact + limits::size_one_command);
}

TEST(ShadowDocument, CanvasCopiedByDrawImageIsDrawnFirst)
{
    ShadowDocument document(8);
    RecordingHost host;
    apply(document, host, R"([{"op":"el","id":1,"tag":"canvas"},{"op":"el","id":2,"tag":"canvas"}])");
    // Drops whatever the creating batch sent, so that the indexes below count only the next batch.
    host.sent.clear();
    // Canvas 1 draws from canvas 2 (the "n":2 argument), whose width is set only later in the same
    // batch. Sending canvas 1 straight away would copy from a canvas that is not ready. The edit
    // to unknown id 3 has no effect on the result.
    apply(document, host,
        R"([{"op":"canvas","id":1,"cmds":[[0,"drawImage",{"n":2}]]},{"op":"attr","id":2,"name":"width","value":"40"},{"op":"attr","id":3,"name":"x","value":"1"},{"op":"canvas","id":2,"cmds":[]}])");
    // Canvas 2 took its width and was created before canvas 1.
    ASSERT_EQ(host.sent.size(), 2u);
    EXPECT_EQ(host.sent[0].handle, 2u);
    EXPECT_EQ(host.sent[0].width, 40u);
    EXPECT_EQ(host.sent[1].handle, 1u);
}

TEST(ShadowDocument, ChangeRecordIsReReadWhenTaken)
{
    ShadowDocument document(9);
    RecordingHost host;
    apply(document, host,
        R"([{"op":"el","id":1,"tag":"div"},{"op":"ins","id":1,"parent":0},{"op":"el","id":9,"adopt":"body"},{"op":"ins","id":1,"parent":9}])");
    // Empties the record and resets patchable, which the adoption had cleared. Otherwise the false
    // value expected below would prove nothing about the changed id.
    document.take_change_record();
    apply(document, host, R"([{"op":"attr","id":1,"name":"class","value":"x"}])");
    // The entry's slot now holds another node.
    auto const slot = *document.slot_of(1);
    // Changing the id behind the document's back makes the recorded entry stale. The entry is
    // still returned, but the record is marked as not patchable, while the document itself starts
    // afresh.
    document.slots[slot]->id = 77;
    auto const record = document.take_change_record();
    EXPECT_EQ(record.changed_attributes.size(), 1u);
    EXPECT_FALSE(record.patchable);
    EXPECT_TRUE(document.patchable);
    EXPECT_TRUE(document.changed_attributes.empty());
}

// The limit covers one batch, so all edits must go in together. At 4096 steps a scan, 16384 edits
// reach 67108864, and 20000 go well past it.
TEST(ShadowDocument, WorkLimitFailsTheDocument)
{
    // Every "attr" on an element of 4096 attributes scans its list.
    ShadowDocument document(10);
    RecordingHost host;
    JsonValue attrs = JsonValue::array();
    for (int i = 0; i < 4096; ++i) {
        attrs.push(JsonValue::array({ JsonValue::string("a" + std::to_string(i)), JsonValue::string("") }));
    }
    std::vector<JsonValue> batch;
    JsonValue create = JsonValue::object();
    create.set_str("op", "el");
    create.set_i32("id", 1);
    create.set_str("tag", "b");
    create.set("attrs", attrs);
    batch.push_back(std::move(create));
    for (int i = 0; i < 20000; ++i) {
        JsonValue command = JsonValue::object();
        command.set_str("op", "attr");
        command.set_i32("id", 1);
        // The name already exists, so the list never grows and the work limit is reached rather
        // than a size limit.
        command.set_str("name", "a1");
        command.set_str("value", "v");
        batch.push_back(std::move(command));
    }
    std::vector<JsonValue> violations;
    document.apply_batch(batch, host, violations);
    EXPECT_TRUE(document.failed);
    ASSERT_EQ(document.pending_violations.size(), 1u);
    EXPECT_EQ(document.pending_violations[0], "work limit: more than 67108864 steps in one batch");
}

}
}
