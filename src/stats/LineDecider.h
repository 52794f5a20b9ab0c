// The connections' side of the counting, taken by the reader threads ahead
// of the run: each decoded block is decided in the order of the log (which
// connection each line opens, closes or transfers for, and whether the look-
// ahead consumes the line after a connection), then the names of the files
// it sent are counted on the reader's own thread. The run then only adds up
// the sites' figures by the records' outcomes.
#pragma once

#include "read/LinePipeline.h"
#include "stats/Accumulator.h"
#include "stats/Stats.h"

namespace orvelle {

class CLineDecider final : public CBlockStage {
public:
    // Below this many readers, deciding on them would take more from the
    // decoding than it gives the run.
    static constexpr unsigned kFewestReaders = 2;

    // Decides for `stats`, whose connections' side is the decider's alone
    // until the pipeline has stopped.
    explicit CLineDecider(CAccumulator& stats);

    void InOrder(CLineBlock& block) override;
    void Aside(CLineBlock& block) override;

private:
    CConnectionBook& m_book;
    const CHashKey m_key;
    const bool m_saveNames;
    // The block before ended with a connection that was opened: the first
    // line of this one tells its visitor.
    bool m_visitorAhead = false;
};

} // namespace orvelle
