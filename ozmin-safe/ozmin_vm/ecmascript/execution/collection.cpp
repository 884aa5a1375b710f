#include <algorithm>
#include <array>

#include "ozmin-safe/ozmin_vm/ecmascript/execution/agent.h"
#include "ozmin-safe/ozmin_vm/ecmascript/execution/agent_roots.h"
#include "ozmin-safe/ozmin_vm/ecmascript/types/value/collection_scope.h"
#include "ozmin-safe/ozmin_vm/heap/gc/heap_size.h"
#include "ozmin-safe/ozmin_vm/heap/gc/marker.h"
#include "ozmin-safe/ozmin_vm/heap/gc/sweep.h"
#include "ozmin-safe/ozmin_vm/heap/record_edges.h"

namespace ozmin::vm {

namespace {

// The collector's kind of each root tag (a root kind without records yet has none).
constexpr std::array<uint8_t, 256> root_tag_kinds = [] {
    std::array<uint8_t, 256> kinds {};
    kinds.fill(0xFF);
#define OZMIN_VM_GC_ROOT_TAG_KIND(suffix, Kind, printed, TagName, tag, ...) kinds[tag] = uint8_t(gc::GcKind::Kind);
    OZMIN_VM_ROOT_KINDS(OZMIN_VM_GC_ROOT_TAG_KIND)
#undef OZMIN_VM_GC_ROOT_TAG_KIND
    return kinds;
}();

// Hands every root to the marker.
class MarkRoots final : public AgentRootVisitor {
public:
    explicit MarkRoots(gc::Marker& marker)
        : m_marker(marker)
    {
    }
    void value(Value& value) override { m_marker.push(value); }
    void script_or_module(Value& script_or_module) override
    {
        visit_script_or_module(script_or_module, [&](auto& handle) { m_marker.push(handle); });
    }
    void key(PropertyKey& key) override { m_marker.push(Value::from_bits(key.bits())); }
    void environment(Environment& environment) override
    {
        visit_environment(environment, [&](auto& handle) { m_marker.push(handle); });
    }
    void executable(ExecutableIndex& executable) override { m_marker.push(executable); }
    void realm(RealmIndex& realm) override { m_marker.push(realm); }
    void source_code(SourceCodeIndex& source_code) override { m_marker.push(source_code); }
    void private_environment(PrivateEnvironmentIndex& private_environment) override
    {
        m_marker.push(private_environment);
    }
    void root_slot(RootSlot& slot) override
    {
        if (slot.tag == RootSlot::taken || slot.index == 0) {
            return;
        }
        if (is_root_kind(slot.tag)) {
            uint8_t kind = root_tag_kinds[slot.tag];
            if (kind == 0xFF) [[unlikely]] {
                // Root tags of kinds without records name nothing a valid heap holds.
                engine_stop(texts::unreachable);
            }
            m_marker.push(gc::GcKind(kind), slot.index);
            return;
        }
        m_marker.push(Value::heap(ValueTag(slot.tag), slot.index));
    }

private:
    gc::Marker& m_marker;
};

// Rewrites every root to its record's new index after a sweep.
class RewriteRoots final : public AgentRootVisitor {
public:
    explicit RewriteRoots(gc::RewriteEdges const& rewrite)
        : m_rewrite(rewrite)
    {
    }
    void value(Value& value) override { m_rewrite(value); }
    void script_or_module(Value& script_or_module) override { visit_script_or_module(script_or_module, m_rewrite); }
    void key(PropertyKey& key) override { visit_key(key, m_rewrite); }
    void environment(Environment& environment) override { visit_environment(environment, m_rewrite); }
    void executable(ExecutableIndex& executable) override { m_rewrite(executable); }
    void realm(RealmIndex& realm) override { m_rewrite(realm); }
    void source_code(SourceCodeIndex& source_code) override { m_rewrite(source_code); }
    void private_environment(PrivateEnvironmentIndex& private_environment) override { m_rewrite(private_environment); }
    void root_slot(RootSlot& slot) override
    {
        if (slot.tag == RootSlot::taken || slot.index == 0) {
            return;
        }
        if (is_root_kind(slot.tag)) {
            uint8_t kind = root_tag_kinds[slot.tag];
            if (kind == 0xFF) [[unlikely]] {
                engine_stop(texts::unreachable);
            }
            gc::CompactionList const& list = m_rewrite.lists[gc::GcKind(kind)];
            if (!list.is_identity()) {
                slot.index = list.shifted_index(slot.index);
            }
            return;
        }
        Value value = Value::heap(ValueTag(slot.tag), slot.index);
        m_rewrite(value);
        slot.index = value.index();
    }

private:
    gc::RewriteEdges const& m_rewrite;
};

// The verifier of the checking builds: a second marking from the roots, every handle checked
// against its kind's records on the way, reaches every record the sweep could have removed.
void verify_after_sweep(Agent& agent)
{
#if defined(OZMIN_VM_CHECK_ROOTING) || !defined(NDEBUG)
    gc::Marker marker(agent.heap);
    marker.set_weak_ref_target_kinds(gc::swept_kind_flags());
    MarkRoots roots(marker);
    visit_agent_roots(agent, roots);
    gc::push_keys_of_kept_storage(marker, agent.heap);
    marker.run();
    gc::check_swept_kinds_reached(agent.heap, marker.bits());
    gc::check_keyed_tables(agent.heap);
#else
    static_cast<void>(agent);
#endif
}

}

uint64_t Agent::gc()
{
    heap.collection_count += 1;
    // A collection renumbers shapes: no remembered place survives it.
    heap.element_arrays.raise_place_epoch();
    // The element read memos name arrays by number, which the compaction changes.
    heap.array_element_memos = {};
    uint64_t marked = 0;
    {
        // The collector's copies of handles need no rooting-check bookkeeping, up to the
        // verifier's second marking; the jobs queued after it are engine code again.
        [[maybe_unused]] CollectionScope collection_scope;
        // Marking reaches every record the roots keep, each handle checked against its
        // kind's records on the way: a corrupt reference stops the engine here.
        gc::Marker marker(heap);
        if (sweeping) {
            marker.set_weak_ref_target_kinds(gc::swept_kind_flags());
        }
        MarkRoots roots(marker);
        visit_agent_roots(*this, roots);
        if (sweeping) {
            gc::push_keys_of_kept_storage(marker, heap);
        }
        marker.run();
        marked = marker.bits().marked_count();
        if (sweeping) {
            gc::sweep(heap, marker.bits(), [&](gc::RewriteEdges const& rewrite) {
                RewriteRoots rewrite_roots(rewrite);
                visit_agent_roots(*this, rewrite_roots);
            });
            // The global object site cache names a shape word (it lapses by its stamp as well).
            global_site_cache.clear();
            scoped_collections.mark_group_tables_for_repair();
            verify_after_sweep(*this);
        }
    }
    // The kept blocks are counted nowhere: under a heap limit they take at most a quarter of it.
    heap.data_blocks.note_collection(marked);
    if (heap_limit) {
        heap.data_blocks.trim_to(*heap_limit / 4);
    }
    // The sweep has removed every dead record, shapes and key vectors among them, so the
    // estimate below counts what lives (with `sweeping` off, a test's set-up, it counts all).
    heap.collection_threshold_floor = std::max<uint64_t>(marked > UINT64_MAX / 16 ? UINT64_MAX : 16 * marked, 0x200000);
    heap.reset_counters_after_collection();
    over_limit_at_start = false;

    gc::BudgetInputs inputs;
    inputs.estimate = gc::heap_size_estimate(heap);
    inputs.host_bytes = host_hooks->heap_usage();
    inputs.minimum_budget = heap.collection_threshold_floor;
    inputs.heap_limit = heap_limit;
    gc::Budget budget = gc::next_budget(inputs);
    heap_size_at_last_collection = budget.usage;
    host_ratio = budget.ratio;
    heap.collection_threshold_floor = budget.minimum_budget;
    collection_threshold = budget.allocation_budget;
    heap.cycle_allocation_budget = budget.allocation_budget;
    if (budget.over_limit) {
        if (termination == TerminationState::Running) {
            termination = TerminationState::OutOfMemory;
        }
        step_budget = 1;
    }
    if (sweeping) {
        // Registries whose targets died get their cleanup jobs, which run later as jobs.
        enqueue_finalization_cleanup_jobs(*this);
    }
    return marked;
}

}
