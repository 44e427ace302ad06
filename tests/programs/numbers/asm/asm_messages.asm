; unknown tokens and undefined labels are reported; assembling goes on
5 foo add @nowhere ADD
