#pragma once

// Table 4 fixtures shared by the computation, line and adjustment tests.

#include "FeeTestSupport.h"

namespace quarno::test {

// The worked example of the transport rates: (0,100] 1.0, (100,200] 1.5, then from 200 km +0.2
// per `step` km (equipment 0.5, 0.7, +0.1).
inline void seedWorkedTransportRates(ProjectFixture& f, double step = 100) {
    f.project->exec("DELETE FROM scYZF");
    f.project->exec(
        "INSERT INTO scYZF(YJ1,YJ2,CL1,SB) VALUES(0,100,1.0,0.5),(100,200,1.5,0.7),(200,?1,0.2,0.1)", {step});
}

// 甲供 光缆 1000 m × 3.5; 乙供 塑料 100 × 2 and 其他 (category 0, source 0) 50 × 1, with the fee
// lines of a new work.
inline void seedOwnerAndContractorMaterials(ProjectFixture& f, qint64 g) {
    copyFeeLines(f, g);
    addTable4Line(f, g, 3, "光缆", "m", 1000, 3.5, 10, 10);
    addTable4Line(f, g, 3, "塑料子管", "m", 100, 2, 30, 20);
    addTable4Line(f, g, 3, "挂钩", "只", 50, 1, 0, 0);
}

} // namespace quarno::test
