// The search.
