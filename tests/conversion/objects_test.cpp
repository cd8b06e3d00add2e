// Filled in by the conversion test work.
