"""Native core of the Velmo web framework; the compiled module is ``velmo_core._rust``."""
