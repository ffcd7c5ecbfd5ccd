/*
 * Registers COM classes in sequence, each under a versioned and a version-independent ProgID. The
 * calls share one HRESULT, so the first failure skips the rest and is what the caller gets back.
 */
#include "components/measure/objects.h"

#include "platform/com/factory.h"

namespace measure {

HRESULT registerMeasureClasses() {
    using namespace detail;
    HRESULT hr = com::S_OK;
    // The tag carries the implementation type into the lambda. "VxCalib.CalibFactory" gets the
    // versioned name "VxCalib.CalibFactory.1".
    auto reg = [&hr](auto tag, const com::Guid& clsid, const char* progId) {
        using Impl = typename decltype(tag)::type;
        // Without this test a later success would overwrite an earlier failure.
        if (com::FAILED(hr))
            return;
        const QString versionIndependent = QString::fromLatin1(progId);
        hr = com::registerClass<Impl>(clsid, versionIndependent + QStringLiteral(".1"), versionIndependent);
    };
    reg(std::type_identity<GraphicItemList>{}, CLSID_GraphicItemList, "VxGraph.GraphicItemList");
    reg(std::type_identity<StillContainer>{}, CLSID_StillContainer, "VxStill.StillContainer");
    reg(std::type_identity<CalibFactory>{}, CLSID_CalibFactory, "VxCalib.CalibFactory");
    reg(std::type_identity<Projection3D>{}, CLSID_Projection3D, "VxCalib.Projection3D");
    reg(std::type_identity<DataFactory>{}, CLSID_DataFactory, "VEXAData.DataFactory");
    reg(std::type_identity<PointSpecification>{}, CLSID_PointSpecification, "VEXAData.PointSpecification");
    reg(std::type_identity<VxAudioReader>{}, CLSID_VxAudioReader, "VxAudioReader.VxAudioReader");
    return hr;
}

} // namespace measure
