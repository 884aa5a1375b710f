/*
 * Checks the sites that name a slot of the global object, and the one cache entry of the agent
 * that decides whether they still hold. The running realm and global environment are passed to the
 * calls directly, so no context is pushed. The fixture defines three properties and fills the
 * cache; a test then makes a site from the current generation, changes something the entry depends
 * on, and expects reads, resolves and stores to miss. After a refill that makes a new entry,
 * `generation` must be updated or given explicitly, as `site` uses it by default.
 */
#include <gtest/gtest.h>

#include "ozmin-safe/ozmin_vm/ecmascript/environments/binding_site_walk.h"
#include "ozmin-safe/ozmin_vm/ecmascript/execution/agent.h"
#include "ozmin-safe/ozmin_vm/heap/ordinary_object.h"
#include "ozmin-safe/ozmin_vm/testing/test_realm.h"

namespace ozmin::vm {

namespace {

JsResult<Value> noop(Agent&, Value, ArgumentsList) { return Value::undefined(); }

// Members are public because the lambdas in the stale-condition table reach them through a
// `GlobalSites&`, which protected access from a derived test class would not allow.
class GlobalSites : public ::testing::Test {
public:
    GlobalSites()
    {
        global = realm.new_object();
        // Slots: 0 x (writable), 1 y (read-only), 2 z (accessor, an empty slot).
        realm.define(global, "x", Value::integer(1));
        // With y and z the object's values have descriptors, so a store has to learn that its slot
        // is writable before it may write in place.
        realm.define(global, property_key_from_str(agent.heap, "y"), Value::integer(2),
            ElementDescriptor { 5, Value(), Value() });
        realm.define(global, property_key_from_str(agent.heap, "z"), Value(),
            ElementDescriptor { 12, realm.function(noop), Value() });
        // Filled after the last property is defined, because another define changes the object's
        // shape and makes the entry stale.
        generation = *fill_global_site_cache(agent, running, global_index());
    }
    OrdinaryObjectIndex global_index() const { return OrdinaryObjectIndex::from_u32(global.index()); }
    // A site filled under the current generation (or under `at`).
    BindingSite site(uint16_t slot, std::optional<uint32_t> at = std::nullopt) const
    {
        return BindingSite::global_object(at.value_or(generation), slot);
    }
    // Reads the object's current values without a site or the cache, so it shows what a store
    // really did.
    Value slot_value(uint32_t slot)
    {
        return agent.heap.element_arrays.elements_vector_get(ordinary_object_values(agent.heap, global_index()))[slot];
    }

    Agent agent;
    testing::TestRealm realm { agent };
    Value global;
    // The realm is compared with the cache entry once more than one exists; the environment is
    // what resolve hands back.
    RunningGlobals running { RealmIndex::from_u32(1), GlobalEnvironmentIndex::from_u32(1) };
    uint32_t generation { 0 };
};

}

TEST_F(GlobalSites, site_bits)
{
    // In such a site `slot()` gives the generation and `global_slot()` the property's slot. The
    // two numbers share no part, so reading the wrong bits would show.
    BindingSite s = BindingSite::global_object(0x12345678, 0xBEEF);
    EXPECT_EQ(s.slot(), 0x12345678u);
    EXPECT_EQ(s.hops(), BindingSite::global_object_marker);
    EXPECT_EQ(s.global_slot(), 0xBEEF);
    EXPECT_TRUE(s.is_global_object());
    // Three hops with slot 0 is an ordinary hop-count site and must not be taken for the marker.
    EXPECT_FALSE(BindingSite::from_bits(uint64_t(3) << 32).is_global_object());
}

TEST_F(GlobalSites, reads_and_guarded_stores_through_a_filled_cache)
{
    EXPECT_EQ(get_global_object_at_site(agent, site(0), running), std::optional<Value>(Value::integer(1)));
    EXPECT_EQ(get_global_object_at_site(agent, site(1), running), std::optional<Value>(Value::integer(2)));
    EXPECT_EQ(
        resolve_global_object_at_site(agent, site(0), running), std::optional(GlobalEnvironmentIndex::from_u32(1)));
    // An accessor's slot is empty, and a slot past the values is no match.
    EXPECT_FALSE(get_global_object_at_site(agent, site(2), running).has_value());
    // The object has three properties, so slot 9 is refused by the length of its shape before any
    // value is loaded.
    EXPECT_FALSE(get_global_object_at_site(agent, site(9), running).has_value());

    EXPECT_TRUE(put_global_object_at_site(agent, site(0), running, Value::integer(10)));
    EXPECT_EQ(slot_value(0), Value::integer(10));
    // A read-only property and an accessor refuse; the full path decides.
    EXPECT_FALSE(put_global_object_at_site(agent, site(1), running, Value::integer(20)));
    EXPECT_EQ(slot_value(1), Value::integer(2));
    EXPECT_FALSE(put_global_object_at_site(agent, site(2), running, Value::integer(20)));
    // A value written here would turn the accessor into a data slot that later reads answer from.
    EXPECT_TRUE(slot_value(2).is_empty());
    // The remembered writable slot does not open the read-only one.
    EXPECT_TRUE(put_global_object_at_site(agent, site(0), running, Value::integer(11)));
    // The store keeps one remembered writable slot, here slot 0 of these values. Slot 1 belongs to
    // the same values, so the offset has to be compared too.
    EXPECT_FALSE(put_global_object_at_site(agent, site(1), running, Value::integer(21)));
}

TEST_F(GlobalSites, every_stale_condition_is_no_match)
{
    struct Case {
        char const* name;
        void (*spoil)(GlobalSites&);
    };
    Case const cases[] = {
        { "a site of an older generation",
            [](GlobalSites& t) {
                // Another entry replaced the one the site was filled under.
                t.agent.global_site_cache.shape ^= 1;
                t.generation = *fill_global_site_cache(t.agent, t.running, t.global_index());
                t.agent.global_site_cache.shape ^= 1;
            } },
        { "cache emptied", [](GlobalSites& t) { t.agent.global_site_cache.clear(); } },
        { "a collection ran", [](GlobalSites& t) { ++t.agent.heap.collection_count; } },
        { "a values class changed in place", [](GlobalSites& t) { ++t.agent.heap.binding_cache_epoch; } },
        { "the global object's shape changed",
            [](GlobalSites& t) { t.realm.define(t.global, "w", Value::integer(4)); } },
        { "made non-extensible",
            [](GlobalSites& t) { t.agent.heap.objects[t.global_index()].shape_word |= shape_word_flag; } },
        { "another realm runs once two exist",
            [](GlobalSites& t) {
                // Both changes are needed: while the count is 1, the running realm is not looked
                // at.
                t.agent.realm_count_state = 2;
                t.running.realm = RealmIndex::from_u32(2);
            } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // The row before left the entry stale, so each row starts from a fresh fill and a site of
        // its generation.
        generation = *fill_global_site_cache(agent, running, global_index());
        BindingSite const filled = site(0);
        // Proves a hit first, so that the misses below come from the spoiling step.
        ASSERT_TRUE(get_global_object_at_site(agent, filled, running).has_value());
        c.spoil(*this);
        EXPECT_FALSE(get_global_object_at_site(agent, filled, running).has_value());
        EXPECT_FALSE(resolve_global_object_at_site(agent, filled, running).has_value());
        EXPECT_FALSE(put_global_object_at_site(agent, filled, running, Value::integer(99)));
        EXPECT_NE(slot_value(0), Value::integer(99));
        // Undoes what a refill would not: the shape word's flag, the running realm and the realm
        // count. The raised counters and the added property may stay, as the next fill records the
        // new state and x keeps slot 0.
        agent.heap.objects[global_index()].shape_word &= ~shape_word_flag;
        running = { RealmIndex::from_u32(1), GlobalEnvironmentIndex::from_u32(1) };
        agent.realm_count_state = 1;
    }
    // With one realm the realm is not compared; with two the same realm still matches.
    generation = *fill_global_site_cache(agent, running, global_index());
    EXPECT_TRUE(
        get_global_object_at_site(agent, site(0), { RealmIndex::from_u32(5), GlobalEnvironmentIndex::from_u32(1) })
            .has_value());
    agent.realm_count_state = 2;
    EXPECT_TRUE(get_global_object_at_site(agent, site(0), running).has_value());
}

TEST_F(GlobalSites, an_unchanged_entry_keeps_its_generation_and_a_new_one_moves_it_on)
{
    // Every site of one entry hits together: filling the same entry again changes nothing.
    EXPECT_EQ(fill_global_site_cache(agent, running, global_index()), std::optional(generation));
    EXPECT_TRUE(get_global_object_at_site(agent, site(0), running).has_value());
    EXPECT_TRUE(get_global_object_at_site(agent, site(1), running).has_value());
    // A changed global object makes a new entry; the sites filled before it miss.
    BindingSite const old_site = site(0);
    realm.define(global, "w", Value::integer(4));
    auto next = fill_global_site_cache(agent, running, global_index());
    ASSERT_TRUE(next.has_value());
    // One new entry moves the counter by one, so the old site carries the number before it and
    // misses although x is still at slot 0.
    EXPECT_EQ(*next, generation + 1);
    EXPECT_FALSE(get_global_object_at_site(agent, old_site, running).has_value());
    EXPECT_EQ(get_global_object_at_site(agent, site(0, *next), running), std::optional<Value>(Value::integer(1)));
    // Generations never wrap: past the last one no entry is kept.
    agent.global_site_cache.generation = GlobalSiteCache::last_generation;
    // The entry has to go first: an unchanged one would just be handed back with its generation,
    // and no new number would be asked for.
    agent.global_site_cache.clear();
    EXPECT_FALSE(fill_global_site_cache(agent, running, global_index()).has_value());
    EXPECT_EQ(agent.global_site_cache.storage_class, GlobalSiteCache::empty_class);
}

// An object without properties has no slots to cache. The failed fill also drops the fixture's own
// entry, so a site that matched before now misses.
TEST_F(GlobalSites, uncacheable_classes_leave_the_cache_empty)
{
    Value bare = realm.new_object();
    EXPECT_FALSE(fill_global_site_cache(agent, running, OrdinaryObjectIndex::from_u32(bare.index())).has_value());
    EXPECT_EQ(agent.global_site_cache.storage_class, GlobalSiteCache::empty_class);
    EXPECT_FALSE(get_global_object_at_site(agent, site(0), running).has_value());
}

}
