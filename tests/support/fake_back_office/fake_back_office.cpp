// Filled in with the back-office fake.
