# Tests of the install rules, the package and the scripts; filled in below.
