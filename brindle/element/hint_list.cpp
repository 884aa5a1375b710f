/*
 * Drops and detaches the counted blocks that copied lists share.
 */
#include "brindle/element/hint_list.h"

namespace brindle::element {

void HintList::let_go_block()
{
    Block* const block = std::exchange(m_block, nullptr);
    if (--block->holders == 0) {
        delete block;
    }
}

std::vector<PresentationalHint>& HintList::edit()
{
    if (!m_block) {
        m_block = new Block;
    } else if (m_block->holders > 1) {
        Block* const copy = new Block { 1, m_block->hints };
        // At least one other holder remains, so the old block needs no delete.
        --m_block->holders;
        m_block = copy;
    }
    return m_block->hints;
}

}
