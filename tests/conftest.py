import os
import sysconfig

import velmo_core._rust  # noqa: F401  (fail fast when the module is not built)

# The wheel check (.ci/check-wheel) must test the installed module, never a
# build tree that happens to be on the path.
if os.environ.get("VELMO_WHEEL_CHECK"):
    _installed = os.path.realpath(sysconfig.get_paths()["platlib"])
    assert os.path.realpath(velmo_core._rust.__file__).startswith(_installed + os.sep), velmo_core._rust.__file__
