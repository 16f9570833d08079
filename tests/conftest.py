import velmo_core._rust  # noqa: F401  (fail fast when the module is not built)
