-- The template day database. Each day database starts as a copy of it.
CREATE TABLE Domains (
    DomainID INTEGER PRIMARY KEY,
    DomainName TEXT,
    Expires TEXT
);
