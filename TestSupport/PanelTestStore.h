#pragma once
// Tests and benchmarks of the model panel's views: a model download store that records every action the
// views send and takes the states the test sets (TestSupport/ViewTestStore.h).
#include "Murla/Features/Settings/ModelDownload/ModelDownloadFeature.h"
#include "TestSupport/ViewTestStore.h"

using PanelTestStore = ViewTestStore<ModelDownloadFeature, ModelDownloadFeature::downloadProgress>;
