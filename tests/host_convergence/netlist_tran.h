// The transient a test netlist asks for.
#pragma once

#include "vxrhost/Netlist.h"

// nl's last .tran; throws SimError when it has none.
inline const vxr::AnalysisCmd& netlistTran(const vxr::Netlist& nl) {
    const vxr::AnalysisCmd* tran = nullptr;
    for (auto& a : nl.analyses())
        if (a.kind == vxr::AnalysisCmd::TRAN) tran = &a;
    if (!tran) throw vxr::SimError("no .tran");
    return *tran;
}
