-- The benchmark's table: 20,000 rows of a back-office mix, in the database's WIN1252, with NULLs
-- in most columns and a short text BLOB that is NULL in one row of five. Run by scripts/bench.sh
-- through isql-fb on a UTF8 connection to a fresh database.
CREATE TABLE MOVIMENTO (
  ID            INTEGER NOT NULL PRIMARY KEY,
  CODIGO_BARRAS BIGINT,
  VALOR         NUMERIC(15,2),
  QUANTIDADE    NUMERIC(9,3),
  CUSTO         DOUBLE PRECISION,
  PESO          FLOAT,
  DESCRICAO     VARCHAR(60),
  REFERENCIA    CHAR(12),
  ATIVO         BOOLEAN,
  EMISSAO       DATE,
  LANCAMENTO    TIMESTAMP,
  OBSERVACAO    BLOB SUB_TYPE TEXT
);
COMMIT;

SET TERM ^ ;
EXECUTE BLOCK AS
  DECLARE I INTEGER = 1;
BEGIN
  WHILE (I <= 20000) DO
  BEGIN
    INSERT INTO MOVIMENTO VALUES (
      :I,
      IIF(MOD(:I, 7) = 0, NULL, 7891000000000 + :I * 37),
      IIF(MOD(:I, 11) = 0, NULL, MOD(:I * 7919, 1000000) / 100.00),
      MOD(:I * 31, 100000) / 1000.000,
      IIF(MOD(:I, 13) = 0, NULL, :I * 1.37e0 / 3),
      IIF(MOD(:I, 17) = 0, NULL, MOD(:I, 250) * 0.125e0 + 0.1e0),
      IIF(MOD(:I, 19) = 0, NULL,
        DECODE(MOD(:I, 8),
          0, 'Café torrado e moído 500 g',
          1, 'Açúcar cristal 1 kg',
          2, 'Pão de queijo congelado 1 kg',
          3, 'Feijão carioca tipo 1 — 1 kg',
          4, 'Óleo de soja 900 ml',
          5, 'Maçã gala (kg)',
          6, 'Leite UHT integral 1 L',
          'Sabão em pó 1 kg, limpeza pesada') || ' nº ' || :I),
      'REF-' || LPAD(MOD(:I, 100000), 6, '0'),
      IIF(MOD(:I, 23) = 0, NULL, MOD(:I, 3) <> 0),
      IIF(MOD(:I, 29) = 0, NULL, DATEADD(MOD(:I, 1500) DAY TO DATE '2021-01-04')),
      DATEADD(:I * 137 SECOND TO TIMESTAMP '2024-01-02 08:00:00'),
      IIF(MOD(:I, 5) = 0, NULL,
        'Observação ' || :I || ': entregar no depósito após conferência do pedido'));
    I = I + 1;
  END
END^
SET TERM ; ^
COMMIT;
