#pragma once
// The configuration's handler of bundle button n (1 to 20), as the selection screen and the game-kind dialog
// call it; another number calls none.

#include <cstdint>

#include "app/IAppConfig.h"

namespace qz::abc_app {

inline void clickBundleButton(IAppConfig config, int32_t n) {
  switch (n) {
    case 1: config.onBundleBtn1Click(); break;
    case 2: config.onBundleBtn2Click(); break;
    case 3: config.onBundleBtn3Click(); break;
    case 4: config.onBundleBtn4Click(); break;
    case 5: config.onBundleBtn5Click(); break;
    case 6: config.onBundleBtn6Click(); break;
    case 7: config.onBundleBtn7Click(); break;
    case 8: config.onBundleBtn8Click(); break;
    case 9: config.onBundleBtn9Click(); break;
    case 10: config.onBundleBtn10Click(); break;
    case 11: config.onBundleBtn11Click(); break;
    case 12: config.onBundleBtn12Click(); break;
    case 13: config.onBundleBtn13Click(); break;
    case 14: config.onBundleBtn14Click(); break;
    case 15: config.onBundleBtn15Click(); break;
    case 16: config.onBundleBtn16Click(); break;
    case 17: config.onBundleBtn17Click(); break;
    case 18: config.onBundleBtn18Click(); break;
    case 19: config.onBundleBtn19Click(); break;
    case 20: config.onBundleBtn20Click(); break;
    default: break;
  }
}

}  // namespace qz::abc_app
